/*
 * Builds the saving wizard's last page for folder-based targets and sets its texts each time the
 * page is shown. The constructor creates the widgets once. OnSetActive chooses the heading and
 * help text from the sheet's two target flags, then lets the app's save type replace them.
 * OnBrowse fills the read-only destination, either from a folder chooser or from a store-folder
 * dialog. On Finish, validatePage copies the checkboxes and destination into the public fields and
 * refuses an empty destination; cleanupPage empties the field when the user goes Back.
 */
#include "ui/DlgSaving3.h"

#include "ui/BrowseSaveFolder.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/OeFolderDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Select Destination Path";
constexpr char kSavingPathLabel[] = "Saving Path";
constexpr char kBrowseText[] = "&Browse";
constexpr char kExcludeDeletedText[] =
    "  Exclude deleted items while saving  (Check this option if you do not want to save deleted item(s))";
constexpr char kNoTopFolderText[] = "Hierarchy starts without IPM_SUBTREE in Outlook";
constexpr char kNoDestinationText[] = "Please provide destination folder path";

// A pair of page texts; both members point at string literals, so copies of the struct stay valid
// for the life of the program.
struct TargetTexts
{
    const char* help;
    const char* heading;
};

// By the sheet's two flags: Outlook target, store-file target.
TargetTexts TextsByFlags(bool outlookTarget, bool storeFileTarget)
{
    // Both flags together outrank either one alone and give the PST texts; with neither flag set,
    // the EML texts are the fallback.
    if (outlookTarget && storeFileTarget)
        return {"Click Browse and select a location to save PST file", "Select the desired location to save PST file."};
    if (outlookTarget)
        return {"Click Browse and select a location to save MSG file(s)",
                "Select the desired location to save MSG file(s)."};
    if (storeFileTarget)
        return {"Click Browse and select Outlook Express folder to save items",
                "Select the Outlook Express folder to save items."};
    return {"Click Browse and select a location to save EML file(s)", "Select the desired location to save EML file(s)."};
}

// The save types whose texts name their own file kind.
const TargetTexts* TextsBySaveType(int saveType)
{
    // Only save types 7 to 12 have their own texts. Any other value, including the 0 used when no
    // app exists, gives nullptr and leaves the flag-based texts in place.
    static const struct
    {
        int saveType;
        TargetTexts texts;
    } kTexts[] = {
        {7, {"Click Browse and select a location to save TXT file(s)", "Select the desired location to save TXT file(s)."}},
        {8, {"Click Browse and select a location to save RTF file(s)", "Select the desired location to save RTF file(s)."}},
        {9, {"Click Browse and select a location to save DOC file(s)", "Select the desired location to save DOC file(s)."}},
        {10, {"Click Browse and select a location to save HTML file(s)",
              "Select the desired location to save HTML file(s)."}},
        {11, {"Click Browse and select a location to save MHTML file(s)",
              "Select the desired location to save MHTML file(s)."}},
        {12, {"Click Browse and select a location to save PDF file(s)", "Select the desired location to save PDF file(s)."}},
    };
    for (const auto& entry : kTexts)
        if (entry.saveType == saveType)
            return &entry.texts;
    return nullptr;
}

} // namespace

// The widgets are built once here and not on each showing; OnSetActive only changes their texts.
CDlgSaving3::CDlgSaving3(QWidget* parent) : CSheetPage(parent)
{
    OnInitDialog();
}

void CDlgSaving3::OnInitDialog()
{
    UseSavingPageBrush();
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("1062"));
    auto* pathLabel = new QLabel(QString::fromLatin1(kSavingPathLabel), this);
    pathLabel->setObjectName(QStringLiteral("1093"));
    m_destination = new QLineEdit(this);
    m_destination->setObjectName(QStringLiteral("1042"));
    UseReadOnlyLook(m_destination);
    m_browse = new QPushButton(QString::fromLatin1(kBrowseText), this);
    m_browse->setObjectName(QStringLiteral("1034"));
    m_help = new QLabel(this);
    m_help->setObjectName(QStringLiteral("1074"));
    m_help->setWordWrap(true);
    m_excludeDeleted = new QCheckBox(QString::fromLatin1(kExcludeDeletedText), this);
    m_excludeDeleted->setObjectName(QStringLiteral("1084"));
    // Created without a label; OnSetActive sets its text each time the page is shown.
    m_noTopFolder = new QCheckBox(this);
    m_noTopFolder->setObjectName(QStringLiteral("1052"));
    m_noTopFolder->hide();
    m_noTopFolder->setChecked(true);
    m_excludeDeleted->setChecked(false);
    // The casts give the initializer list a single element type, QWidget*, so the range-for can
    // deduce it.
    for (QWidget* widget : {static_cast<QWidget*>(m_heading), static_cast<QWidget*>(pathLabel),
                            static_cast<QWidget*>(m_noTopFolder)})
        UseBoldFont(widget);

    auto* path = new QGridLayout;
    path->addWidget(pathLabel, 0, 0);
    path->addWidget(m_destination, 0, 1);
    path->addWidget(m_browse, 0, 2);
    // The help label sits under the field and Browse, spanning columns 1 and 2, so it lines up
    // with the path rather than with the label.
    path->addWidget(m_help, 1, 1, 1, 2);
    path->setColumnStretch(1, 1);
    // Column 1 takes all extra width and never drops below 320 pixels, so long paths stay readable
    // while Browse keeps its natural size.
    path->setColumnMinimumWidth(1, 320);
    auto* page = new QVBoxLayout(this);
    page->addWidget(m_heading);
    page->addSpacing(24);
    page->addLayout(path);
    page->addSpacing(16);
    page->addWidget(m_excludeDeleted);
    page->addWidget(m_noTopFolder);
    page->addStretch(1);
    // Browse is the only way to fill the destination, because UseReadOnlyLook made the field
    // read-only.
    connect(m_browse, &QPushButton::clicked, this, &CDlgSaving3::OnBrowse);
}

void CDlgSaving3::OnSetActive()
{
    CDravoPropSheet* sheet = Sheet();
    // A missing sheet counts as both flags false, which gives the EML texts. For example, the
    // target flag on and the store-file flag off gives the MSG texts.
    TargetTexts texts = TextsByFlags(sheet && sheet->m_bOutlookTarget, sheet && sheet->m_bStoreFileTarget);
    // The page offers Finish whatever pages follow it in the sheet.
    setFinalPage(true);
    if (sheet)
        sheet->setWindowTitle(QString::fromLatin1(kCaption));
    m_noTopFolder->setText(QString::fromLatin1(kNoTopFolderText));
    const CMarrowbyApp* app = CMarrowbyApp::Get();
    // A save type with its own entry overrides the flag texts; for example, save type 12 gives the
    // PDF texts even when both flags are set.
    if (const TargetTexts* own = TextsBySaveType(app ? app->m_nSaveType : 0))
        texts = *own;
    m_help->setText(QString::fromLatin1(texts.help));
    m_heading->setText(QString::fromLatin1(texts.heading));
}

void CDlgSaving3::OnBrowse()
{
    CMarrowbyApp* app = CMarrowbyApp::Get();
    // PST wins over store-file. With both set, or with store-file unset, the ordinary folder
    // chooser runs; only store-file without PST opens the store-folder dialog.
    const bool toPst = app && app->m_bSaveToPst;
    const bool toStoreFile = app && app->m_bSaveToStoreFile;
    if (toPst || !toStoreFile) {
        BrowseSaveFolder(this, m_destination);
        return;
    }
    COeFolderDlg folders;
    if (folders.DoModal() == QDialog::Accepted) {
        // The chosen id is kept on the page and, when an app exists, on the app too; the cast
        // narrows the unsigned id to int.
        m_nOeFolder = folders.m_dwFolderId;
        if (app)
            app->m_nOeFolder = static_cast<int>(folders.m_dwFolderId);
    }
    m_destination->setText(folders.m_strFolderName);
}

bool CDlgSaving3::validatePage()
{
    // Qt calls this on Finish; returning false keeps the wizard open on this page.
    return OnWizardFinish();
}

bool CDlgSaving3::OnWizardFinish()
{
    // The checkbox states are copied before the destination check, so they are updated even when
    // Finish is refused.
    m_bNoTopFolder = m_noTopFolder->isChecked();
    m_bExcludeDeleted = m_excludeDeleted->isChecked();
    const QString destination = m_destination->text();
    if (destination.isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoDestinationText));
        return false;
    }
    // m_strDestination changes only on success, so a refused Finish leaves the previous value in
    // place.
    m_strDestination = destination;
    return true;
}

void CDlgSaving3::cleanupPage()
{
    // Qt calls this when the user goes Back past the page; the next visit starts with an empty
    // field, and the user must Browse again.
    m_destination->clear();
}
