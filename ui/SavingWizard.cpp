/*
 * Builds the saving wizard's six pages in one sheet. After Finish it copies the choices of the
 * page the run ended on into the wizard's members and a fresh CSaveOptions. DoModal runs either
 * the sheet's own modal loop or a driver installed with SetDriver; that driver is one static
 * shared by every wizard until it is replaced. TakeChoices runs only on ID_WIZFINISH, and
 * GetSaveFilters answers null until then.
 */
#include "ui/SavingWizard.h"

#include "export/SaveRun.h"
#include "ui/DlgImapSettings.h"
#include "ui/DlgSaving1.h"
#include "ui/DlgSaving2.h"
#include "ui/DlgSaving2_1.h"
#include "ui/DlgSaving3.h"
#include "ui/DlgSavingInMBOX.h"
#include "ui/DravoPropSheet.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"

#include <QDir>

namespace {

constexpr char kSheetCaption[] = "Select Output Type";

CSavingWizard::Driver& CurrentDriver()
{
    static CSavingWizard::Driver driver;
    return driver;
}

// The folder as an absolute path with a trailing slash: the run's helpers
// (the printing program among them) work in folders of their own, where a
// relative path would name another place.
QString AbsoluteFolder(const QString& folder)
{
    // Example: with current folder /home/u, "out" becomes "/home/u/out/" and "../x/" becomes
    // "/home/x/".
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    return absolute.endsWith(QLatin1Char('/')) ? absolute : absolute + QLatin1Char('/');
}

} // namespace

CSavingWizard::CSavingWizard(QWidget* parent, int preselect)
    : m_sheet(std::make_unique<CDravoPropSheet>(QString::fromLatin1(kSheetCaption), parent))
{
    m_outputType = new CDlgSaving1;
    m_outputType->m_nPreselect = preselect;
    m_filters = new CDlgSaving2;
    m_pstSplit = new CDlgSaving2_1;
    m_destination = new CDlgSaving3;
    m_imap = new CDlgImapSettings;
    m_mbox = new CDlgSavingInMBOX;
    // The filter page's routes name these places.
    m_sheet->AddPage(m_outputType);
    m_sheet->AddPage(m_filters);
    m_sheet->AddPage(m_pstSplit);
    // AddPage returns each page's index. The destination, IMAP and MBOX indices go to SetLastPage,
    // and TakeChoices tells these three apart by the page that is current at Finish.
    const int destination = m_sheet->AddPage(m_destination);
    const int imap = m_sheet->AddPage(m_imap);
    const int mbox = m_sheet->AddPage(m_mbox);
    m_sheet->SetLastPage(destination);
    m_sheet->SetLastPage(imap);
    m_sheet->SetLastPage(mbox);
    m_sheet->resize(780, 680);
    if (CMarrowbyApp* app = CMarrowbyApp::Get()) {
        // A new wizard starts from no choice; the pages write these again.
        app->m_nSaveType = 0;
        app->m_bSaveToPst = 0;
        app->m_bSaveToStoreFile = 0;
        app->m_strSaveFolder.clear();
        app->m_nOeFolder = 0;
    }
}

CSavingWizard::~CSavingWizard() = default;

CSavingWizard::Driver CSavingWizard::SetDriver(Driver driver)
{
    // Returns the replaced driver so that a caller can put it back afterwards.
    Driver previous = CurrentDriver();
    CurrentDriver() = std::move(driver);
    return previous;
}

bool CSavingWizard::DoModal()
{
    const Driver& driver = CurrentDriver();
    // An empty std::function converts to false, so with no driver the sheet's own modal loop runs.
    const int result = driver ? driver(*this) : m_sheet->DoModal();
    m_bFinished = result == CDravoPropSheet::ID_WIZFINISH;
    if (m_bFinished)
        TakeChoices();
    return m_bFinished;
}

const CSaveFilters* CSavingWizard::GetSaveFilters() const
{
    return m_bFinished ? &m_filters->GetSaveFilters() : nullptr;
}

void CSavingWizard::TakeChoices()
{
    m_nSaveType = m_outputType->m_nSaveType;
    // The page shown when Finish was pressed decides which page's destination fields count.
    const int last = m_sheet->currentId();
    if (m_sheet->page(last) == m_mbox) {
        m_strSaveFolder = m_mbox->m_strDestination;
        m_bExcludeDeleted = m_mbox->m_bExcludeDeleted;
        m_strMboxClient = m_mbox->m_strClient;
    } else if (m_sheet->page(last) == m_imap) {
        m_bExcludeDeleted = m_imap->m_bExcludeDeleted;
    } else {
        m_strSaveFolder = m_destination->m_strDestination;
        m_bExcludeDeleted = m_destination->m_bExcludeDeleted;
        m_bNoTopFolder = m_destination->m_bNoTopFolder;
        m_nOeFolder = m_destination->m_nOeFolder;
    }
    // A DBX folder stays as the page gave it; any other non-empty folder becomes absolute with a
    // trailing slash.
    if (!m_strSaveFolder.isEmpty() && m_nSaveType != kSaveTypeDbx)
        m_strSaveFolder = AbsoluteFolder(m_strSaveFolder);
    m_nConvertCode = ConvertCodeFromSaveType(m_nSaveType);

    // Starting from default options keeps anything from an earlier Finish from carrying over.
    m_saveOptions = CSaveOptions();
    m_saveOptions.m_nTarget = m_nSaveType == kSaveTypeImap ? kImapTargetCode : 0;
    m_saveOptions.m_bThroughEngine = IsEngineSaveType(m_nSaveType) ? 1 : 0;
    m_saveOptions.m_bStoreTarget = m_nSaveType == kSaveTypePst || m_nSaveType == kSaveTypeDbx ? 1 : 0;
    // The output folder is left empty for DBX and IMAP, and only PST gets the split code and name
    // prefix.
    if (m_nSaveType != kSaveTypeDbx && m_nSaveType != kSaveTypeImap)
        m_saveOptions.m_strOutputFolder = m_strSaveFolder;
    if (m_nSaveType == kSaveTypePst) {
        m_saveOptions.m_nSplitCode = m_pstSplit->m_nSplitOption;
        m_saveOptions.m_strNamePrefix = m_pstSplit->m_strPrefix;
    }
}
