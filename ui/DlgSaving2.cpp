/*
 * Builds the filter page as six tabs: text filters for From, To, Subject and Folder Name, plus
 * item-type and date pages, each bound to its record inside m_saveFilters. Next asks each tab to
 * collect its record and stops at the first failure. On success it records whether the save type
 * targets one store file, and nextId routes the wizard by the save type the application object
 * holds.
 */
#include "ui/DlgSaving2.h"

#include "export/SaveRun.h"
#include "ui/FilterPages.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Select Filter(s)";
constexpr char kHeading[] = "Select the desired filters to save specific data (Optional).";
// Indexed by tab number, so the order must match the filter tab constants.
const char* const kTabLabels[kFilterTabCount] = {"From", "To", "Subject", "Folder Name", "Item Type", "Date Range"};

int ChosenSaveType()
{
    const CMarrowbyApp* app = CMarrowbyApp::Get();
    return app ? app->m_nSaveType : 0;
}

} // namespace

CDlgSaving2::CDlgSaving2(QWidget* parent) : CSheetPage(parent)
{
    OnInitDialog();
}

void CDlgSaving2::OnInitDialog()
{
    UseSavingPageBrush();
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("1062"));
    UseBoldFont(m_heading);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("600"));
    m_tabs->setDocumentMode(false);
    // Relies on kFilterFrom through kFilterFolderName being consecutive text filter tabs.
    for (int tab = kFilterFrom; tab <= kFilterFolderName; ++tab)
        m_tabPages[tab] = new CTextFilterPage(m_saveFilters.m_tabs[tab]);
    m_tabPages[kFilterItemType] = new CItemTypeFilterPage(m_saveFilters.m_tabs[kFilterItemType]);
    m_tabPages[kFilterDate] = new CDateFilterPage(m_saveFilters.m_tabs[kFilterDate]);
    for (int tab = 0; tab < kFilterTabCount; ++tab)
        m_tabs->insertTab(tab, m_tabPages[tab], QString::fromLatin1(kTabLabels[tab]));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addSpacing(8);
    layout->addWidget(m_tabs, 1);
}

void CDlgSaving2::OnSetActive()
{
    if (CDravoPropSheet* sheet = Sheet())
        sheet->setWindowTitle(QString::fromLatin1(kCaption));
    m_heading->setText(QString::fromLatin1(kHeading));
}

bool CDlgSaving2::validatePage()
{
    return OnWizardNext();
}

bool CDlgSaving2::OnWizardNext()
{
    for (int tab = 0; tab < kFilterTabCount; ++tab) {
        // The first tab whose Collect fails is brought to the front and Next is refused; the tabs
        // after it are not collected.
        if (!m_tabPages[tab]->Collect()) {
            m_tabs->setCurrentIndex(tab);
            return false;
        }
    }
    const int saveType = ChosenSaveType();
    m_bSaveToStoreFile = saveType == kSaveTypePst || saveType == kSaveTypeDbx;
    if (CMarrowbyApp* app = CMarrowbyApp::Get())
        app->m_bSaveToStoreFile = m_bSaveToStoreFile ? 1 : 0;
    if (CDravoPropSheet* sheet = Sheet()) {
        sheet->m_bStoreFileTarget = m_bSaveToStoreFile;
        // Set for MSG but never cleared here, so an earlier true stays.
        if (saveType == kSaveTypeMsg)
            sheet->m_bOutlookTarget = true;
    }
    return true;
}

int CDlgSaving2::nextId() const
{
    // Example: DBX goes to the destination page 3, IMAP to 4 and MBOX to 5. PST, and 0 when there
    // is no application object, fall through to the split page 2.
    switch (ChosenSaveType()) {
    case kSaveTypeMsg: case kSaveTypeDbx: case kSaveTypeEml: case kSaveTypeTxt: case kSaveTypeRtf:
    case kSaveTypeDoc: case kSaveTypeHtml: case kSaveTypeMhtml: case kSaveTypePdf: return kDestinationPage;
    case kSaveTypeImap: return kImapPage;
    case kSaveTypeMbox: return kMboxPage;
    default: return kPstSplitPage;
    }
}
