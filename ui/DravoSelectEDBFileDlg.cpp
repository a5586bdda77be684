/*
 * Builds the first page of the Select File wizard: either one source store file with its work
 * folder, or a list of files. Construction creates the controls, loads four path histories from
 * profile sections, blocks Enter and Escape, and starts in single-file mode. Browse and Search
 * fill the source and derive the hidden log and STM fields from its folder; Add and Remove edit
 * the list. On Next, OnWizardNext copies the fields into public members and runs either the
 * single-file or the multiple-file checks. A single file also gets a work folder made and the
 * histories saved.
 */
#include "ui/DravoSelectEDBFileDlg.h"

#include "platform/ReadOnlyFile.h"
#include "platform/WorkFolders.h"
#include "ui/BrowsePathEdit.h"
#include "ui/FrameTexts.h"
#include "ui/HistoryCombo.h"
#include "ui/OstSearchDlg.h"
#include "ui/SystemImageList.h"
#include "ui/TempBackupDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Profile sections and key prefixes of the four path fields. The prefixes are
// crossed over between the fields, and stored histories depend on that pairing.
constexpr char kSourceSection[] = "Pellurn Info 4ost";
constexpr char kSourcePrefix[] = "Temp Path";
constexpr char kTempSection[] = "Pellurn Info 1ost";
constexpr char kTempPrefix[] = "Edb File";
constexpr char kLogSection[] = "Pellurn Info 3ost";
constexpr char kLogPrefix[] = "Stm File";
constexpr char kStmSection[] = "Pellurn Info 2ost";
constexpr char kStmPrefix[] = "Log File";

constexpr char kSingleFileText[] = "Open Single File :";
constexpr char kMultipleFilesText[] = "Open Multiple File(s) :";
constexpr char kBrowseText[] = "&Browse";
constexpr char kSearchText[] = "&Search ";
constexpr char kBrowseTempText[] = "B&rowse";
constexpr char kBrowseTip[] = "Select OST file to convert";
constexpr char kSearchTip[] = "Find OST file(s) in Drive";
constexpr char kAddTip[] = "Add OST file(s)";
constexpr char kRemoveTip[] = "Remove OST file(s)";
constexpr char kBrowseTempTip[] = "Select destination folder to save temp file";
constexpr char kFileNameColumn[] = "File Name";
constexpr int kFileNameColumnWidth = 1000;
constexpr char kCaption[] = "Select Recovery Mode";

// PST files are stores of the same format and open the same way.
constexpr char kSourceFilter[] = "Ost File(*.OST;*.PST)|*.OST;*.PST||";
// Same patterns as kSourceFilter, but this one is converted by ToDialogFilter for the multi-select
// dialog, while the other goes to the browse carrier's SetFilter.
constexpr char kAddFilter[] = "OST File(*.OST;*.PST)|*.OST;*.PST||";
constexpr char kAddTitle[] = "Select file(s) to repair";
constexpr char kStmPattern[] = "*.stm";
// AddFiles looks for this anywhere in the upper-cased path, not only at the end, whereas
// kPstExtension must end the path.
constexpr char kOstExtension[] = ".OST";
constexpr char kPstExtension[] = ".PST";
// A path on another machine: the Unix spelling of the double-backslash form.
constexpr char kNetworkPrefix[] = "//";

constexpr char kMsgAddFile[] = "Please add file to convert.";
constexpr char kMsgTempFolder[] = "Please provide a valid path for temporary folder...";
constexpr char kMsgLogFiles[] = "Please provide a valid path for log files...";
constexpr char kMsgOstFile[] = "Please provide a valid path for OST file...";
constexpr char kMsgOstPath[] = "Please provide a valid OST file path...";
constexpr char kMsgStmPath[] = "Please provide a valid STM file path...";
constexpr char kMsgLogPath[] = "Please provide a valid Log path...";
constexpr char kMsgLocked[] = "Unable to open file , Please be sure that its not shared";
constexpr char kMsgAlreadyListed[] = " already exist in the list";
constexpr char kMsgNetwork[] =
    "You are selecting the file from network. \r\nIt's advisable to copy the file to local "
    "computer for better saving results ";

// An empty path counts as missing, so an empty field fails here without reaching QFileInfo.
bool PathExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool IsFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Doubled separators inside a path are collapsed once, keeping the pair that
// opens a network path.
QString CollapseDoubledSeparators(const QString& path)
{
    // Example: "//host//share//a.ost" keeps its leading pair and becomes "//host/share/a.ost". A
    // run of three, as in "/a///b", only drops to "/a//b", because each pair is replaced once.
    const bool network = path.startsWith(kNetworkPrefix);
    QString rest = network ? path.mid(2) : path;
    rest.replace("//", "/");
    return network ? kNetworkPrefix + rest : rest;
}

QPushButton* MakeButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    return button;
}

} // namespace

QString FindFirstStmFile(const QString& folder)
{
    // Hidden and system entries count too, and names sort case-insensitively, so the
    // alphabetically first .stm is taken. The folder must end in a separator, because the name is
    // appended to it directly.
    const QStringList names = QDir(folder).entryList(
        {kStmPattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    return names.isEmpty() ? QString() : folder + names.first();
}

bool PathContainsText(const QString& path, const QString& text)
{
    // An empty path passes, which lets the STM field stay empty. Callers must pass upper-case
    // text: "OST" matches "/mail/Box.ost", and it also matches any path whose folders contain
    // those letters.
    return path.isEmpty() || path.toUpper().contains(text);
}

bool HasPstExtension(const QString& path)
{
    return path.endsWith(kPstExtension, Qt::CaseInsensitive);
}

CDravoSelectEDBFileDlg::CDravoSelectEDBFileDlg(QWidget* parent)
    : CSheetPage(parent)
{
    // This runs after BuildControls, so the key filter reaches every control already made; a child
    // created later would get no filter.
    BuildControls();
    LoadHistories();
    NeutraliseEnterAndEscape();
    // setChecked does not emit clicked, so OnSingleFile is called directly to set the enabled
    // states.
    m_singleRadio->setChecked(true);
    OnSingleFile();
}

void CDravoSelectEDBFileDlg::BuildControls()
{
    // The page is filled with white, unlike the light blue of the saving pages.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    CreateControls();
    LayOutControls();
    connect(m_singleRadio, &QRadioButton::clicked, this, &CDravoSelectEDBFileDlg::OnSingleFile);
    connect(m_multipleRadio, &QRadioButton::clicked, this,
            &CDravoSelectEDBFileDlg::OnMultipleFiles);
    connect(m_browseButton, &QPushButton::clicked, this, &CDravoSelectEDBFileDlg::OnBrowse);
    connect(m_searchButton, &QPushButton::clicked, this, &CDravoSelectEDBFileDlg::OnSearchFiles);
    connect(m_browseTempButton, &QPushButton::clicked, this,
            &CDravoSelectEDBFileDlg::OnBrowseTempPath);
    connect(m_addButton, &QPushButton::clicked, this, &CDravoSelectEDBFileDlg::OnAddFiles);
    connect(m_removeButton, &QPushButton::clicked, this, &CDravoSelectEDBFileDlg::OnRemoveFiles);
}

void CDravoSelectEDBFileDlg::CreateControls()
{
    m_singleRadio = new QRadioButton(kSingleFileText, this);
    m_multipleRadio = new QRadioButton(kMultipleFilesText, this);
    for (QRadioButton* radio : {m_singleRadio, m_multipleRadio}) {
        QFont bold = radio->font();
        bold.setBold(true);
        radio->setFont(bold);
    }
    m_sourceCombo = new CHistoryCombo(false, this);
    m_browseButton = MakeButton(kBrowseText, kBrowseTip, this);
    m_searchButton = MakeButton(kSearchText, kSearchTip, this);
    m_addButton = MakeButton(QString(), kAddTip, this);
    m_addButton->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    m_removeButton = MakeButton(QString(), kRemoveTip, this);
    m_removeButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_tempCombo = new CHistoryCombo(false, this);
    m_browseTempButton = MakeButton(kBrowseTempText, kBrowseTempTip, this);
    m_logCombo = new CHistoryCombo(false, this);
    m_stmCombo = new CHistoryCombo(false, this);
    // The log and STM fields are hidden but still read at Next; on this page only OnSourceChosen
    // fills them.
    m_logCombo->hide();
    m_stmCombo->hide();
    // A hidden edit used only to run its browse dialogs; the chosen path is read back from its
    // text.
    m_browseCarrier = new CBrowsePathEdit(this);
    m_browseCarrier->hide();
    for (QPushButton* button : {m_browseButton, m_searchButton, m_browseTempButton})
        button->setCursor(Qt::PointingHandCursor);
    CreateFileList();

    m_sourceCombo->setObjectName("sourcePath");
    m_tempCombo->setObjectName("tempPath");
    m_logCombo->setObjectName("logPath");
    m_stmCombo->setObjectName("stmPath");
    m_singleRadio->setObjectName("singleFile");
    m_multipleRadio->setObjectName("multipleFiles");
    m_searchButton->setObjectName("search");
    m_browseButton->setObjectName("browse");
    m_addButton->setObjectName("addFiles");
}

void CDravoSelectEDBFileDlg::CreateFileList()
{
    m_fileListCtrl = new QTableWidget(0, 1, this);
    m_fileListCtrl->setObjectName("fileList");
    m_fileListCtrl->setHorizontalHeaderLabels({kFileNameColumn});
    m_fileListCtrl->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    m_fileListCtrl->setColumnWidth(0, kFileNameColumnWidth);
    m_fileListCtrl->verticalHeader()->hide();
    m_fileListCtrl->setShowGrid(true);
    m_fileListCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileListCtrl->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows can't be edited in place; the list changes only through Add and Remove.
    m_fileListCtrl->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CDravoSelectEDBFileDlg::LayOutControls()
{
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(m_sourceCombo, 1);
    sourceRow->addWidget(m_browseButton);
    sourceRow->addWidget(m_searchButton);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(m_addButton);
    listButtons->addWidget(m_removeButton);
    listButtons->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_fileListCtrl, 1);
    listRow->addLayout(listButtons);
    auto* tempRow = new QHBoxLayout;
    tempRow->addWidget(m_tempCombo, 1);
    tempRow->addWidget(m_browseTempButton);

    auto* page = new QVBoxLayout(this);
    page->addWidget(m_singleRadio);
    page->addLayout(sourceRow);
    page->addWidget(m_multipleRadio);
    page->addLayout(listRow, 1);
    page->addLayout(tempRow);
    page->addWidget(m_logCombo);
    page->addWidget(m_stmCombo);
}

void CDravoSelectEDBFileDlg::LoadHistories()
{
    // The fields keep the sorted style of their dialog layout.
    for (CHistoryCombo* combo : {m_sourceCombo, m_tempCombo, m_logCombo, m_stmCombo})
        combo->SetSortedStyle(true);
    m_sourceCombo->LoadHistory(kSourceSection, kSourcePrefix);
    m_tempCombo->LoadHistory(kTempSection, kTempPrefix);
    m_logCombo->LoadHistory(kLogSection, kLogPrefix);
    m_stmCombo->LoadHistory(kStmSection, kStmPrefix);
    // Loading leaves history text in the edit fields. Clearing them makes every field start empty;
    // after that, only the temp field gets the per-user folder.
    for (CHistoryCombo* combo : {m_sourceCombo, m_tempCombo, m_logCombo, m_stmCombo})
        combo->setEditText(QString());
    // The work folders go under the program's private per-user folder unless
    // the user names another place.
    m_tempCombo->setEditText(GetUserTempFolder());
}

// Enter and Escape typed anywhere in the page neither press Next nor cancel.
void CDravoSelectEDBFileDlg::NeutraliseEnterAndEscape()
{
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool CDravoSelectEDBFileDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true swallows the key before the page or the wizard sees it; all other keys
        // and events pass on unchanged.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    return CSheetPage::eventFilter(watched, event);
}

void CDravoSelectEDBFileDlg::SetOpenPaths(const QString& sourcePath, const QString& stmPath)
{
    // Both paths are stored upper-cased, so IsFileLocked can compare them case-insensitively by
    // upper-casing its own argument.
    m_strOpenSourcePath = sourcePath.toUpper();
    m_strOpenStmPath = stmPath.toUpper();
}

void CDravoSelectEDBFileDlg::OnSetActive()
{
    if (CDravoPropSheet* sheet = Sheet())
        sheet->setWindowTitle(kCaption);
    // The user starts with the path box: typing, or Browse beside it.
    if (m_sourceCombo->isEnabled())
        m_sourceCombo->setFocus();
}

void CDravoSelectEDBFileDlg::EnableFileControls(bool single)
{
    // Single mode enables the source row and disables the list with its buttons; multiple mode
    // does the exact reverse, so the two inputs are never both active.
    m_sourceCombo->setEnabled(single);
    m_browseButton->setEnabled(single);
    m_searchButton->setEnabled(single);
    m_fileListCtrl->setEnabled(!single);
    m_addButton->setEnabled(!single);
    m_removeButton->setEnabled(!single);
}

void CDravoSelectEDBFileDlg::OnSingleFile()
{
    EnableFileControls(true);
}

void CDravoSelectEDBFileDlg::OnMultipleFiles()
{
    EnableFileControls(false);
}

void CDravoSelectEDBFileDlg::OnBrowse()
{
    m_browseCarrier->SetFilter(kSourceFilter);
    // Cleared first; if the text is still empty after the dialog, OnSourceChosen does nothing.
    m_browseCarrier->setText(QString());
    m_browseCarrier->BrowseForFile();
    OnSourceChosen(m_browseCarrier->text());
}

void CDravoSelectEDBFileDlg::OnSourceChosen(const QString& path)
{
    if (path.isEmpty())
        return;
    m_sourceCombo->setEditText(path);
    // Example: "/data/mail/box.ost" gives the folder "/data/mail" for the log field and the first
    // .stm in "/data/mail/" for the STM field. With no slash, or a slash only at index 0, the log
    // and STM fields keep their values.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return;
    const QString folder = path.left(slash);
    m_logCombo->setEditText(folder);
    m_stmCombo->setEditText(FindFirstStmFile(folder + '/'));
}

void CDravoSelectEDBFileDlg::OnSearchFiles()
{
    COstSearchDlg search(this);
    // Only an accepted search passes its path on; an empty path is then ignored as well.
    if (search.exec() == QDialog::Accepted)
        OnSourceChosen(search.m_strPath);
}

void CDravoSelectEDBFileDlg::OnBrowseTempPath()
{
    // The carrier is seeded with the current temp text, and the field is replaced only if the
    // carrier's text is non-empty after the dialog.
    m_browseCarrier->setText(m_tempCombo->currentText());
    m_browseCarrier->BrowseForFolder();
    if (!m_browseCarrier->text().isEmpty())
        m_tempCombo->setEditText(m_browseCarrier->text());
}

void CDravoSelectEDBFileDlg::OnAddFiles()
{
    QFileDialog dialog(this, kAddTitle, QString(), CBrowsePathEdit::ToDialogFilter(kAddFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // When m_runAddFilesDialog is set, it runs the dialog instead of exec, and its return value is
    // taken as the result.
    const int result = m_runAddFilesDialog ? m_runAddFilesDialog(dialog) : dialog.exec();
    if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        AddFiles(dialog.selectedFiles());
}

QStringList CDravoSelectEDBFileDlg::ListedFiles() const
{
    QStringList files;
    for (int row = 0; row < m_fileListCtrl->rowCount(); ++row)
        files.append(m_fileListCtrl->item(row, 0)->text());
    return files;
}

void CDravoSelectEDBFileDlg::AddFiles(const QStringList& chosenPaths)
{
    // The list is rebuilt from its current rows plus the new paths. Duplicates are matched
    // case-sensitively after separators are collapsed, so "/a//b.ost" and "/a/b.ost" count as one,
    // but "/A.ost" and "/a.ost" do not; each duplicate gets its own message.
    QStringList working = ListedFiles();
    for (const QString& chosen : chosenPaths) {
        const QString path = CollapseDoubledSeparators(chosen);
        if (working.contains(path, Qt::CaseSensitive))
            ShowMessage(path + kMsgAlreadyListed);
        else
            working.append(path);
    }
    m_fileListCtrl->setRowCount(0);
    const CSystemImageList icons;
    bool network = false;
    for (const QString& path : working) {
        // Only paths containing .OST in any case, or ending in .pst, are kept. Others are dropped
        // without a message, whether they were new or already listed.
        if (!path.toUpper().contains(kOstExtension) && !HasPstExtension(path))
            continue;
        // Each row goes in at the top, so the list shows the newest first.
        m_fileListCtrl->insertRow(0);
        m_fileListCtrl->setItem(0, 0, new QTableWidgetItem(icons.GetIcon(icons.GetFileIconIndex(path, true), true), path));
        // A single network warning follows however many network paths there are. Because the
        // existing rows are walked again, it repeats on each Add while a network row is listed.
        network = network || path.startsWith(kNetworkPrefix);
    }
    if (network)
        ShowMessage(kMsgNetwork);
}

void CDravoSelectEDBFileDlg::OnRemoveFiles()
{
    QItemSelectionModel* selection = m_fileListCtrl->selectionModel();
    if (!selection->hasSelection())
        return;
    const QModelIndexList rows = selection->selectedRows();
    QList<int> numbers;
    for (const QModelIndex& row : rows)
        numbers.append(row.row());
    // Rows are removed from the highest index down, so each removal leaves the lower indices still
    // to remove unchanged; for example, a selection of rows 1 and 3 removes 3, then 1.
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    for (int row : numbers)
        m_fileListCtrl->removeRow(row);
}

bool CDravoSelectEDBFileDlg::IsFileLocked(const QString& path) const
{
    const QString upper = path.toUpper();
    // The files already open as source or STM count as unlocked without a probe. An empty path
    // also counts as unlocked, so an empty STM field passes.
    if (upper.isEmpty() || upper == m_strOpenSourcePath || upper == m_strOpenStmPath)
        return false;
    // The store opens its file read-only and shares it; what can fail here is
    // a file that is not a readable regular file.
    CReadOnlyFile file;
    return !file.Open(path);
}

bool CDravoSelectEDBFileDlg::validatePage()
{
    return OnWizardNext();
}

bool CDravoSelectEDBFileDlg::OnWizardNext()
{
    m_strLogPath = m_logCombo->currentText();
    m_strSourcePath = m_sourceCombo->currentText();
    m_strStmPath = m_stmCombo->currentText();
    m_strWorkFolder = m_tempCombo->currentText();
    // This is reset on every Next, and nothing on this page sets it true.
    m_bLoadSnapshotOnly = false;
    m_bMultipleFiles = m_multipleRadio->isChecked();
    // Cleared before the branch, so the single-file path leaves the list empty.
    m_fileList.clear();
    return m_bMultipleFiles ? NextMultipleFiles() : NextSingleFile();
}

// No work folder is made and no history saved for a list: each file gets its
// folder when it is opened.
bool CDravoSelectEDBFileDlg::NextMultipleFiles()
{
    if (m_fileListCtrl->rowCount() == 0) {
        ShowMessage(kMsgAddFile);
        return false;
    }
    // The list is copied before the folder checks, so a refused Next still leaves m_fileList
    // filled.
    m_fileList = ListedFiles();
    // Existence is tested before folder-ness, so a missing path gets the temp-folder message,
    // while an existing non-folder gets kInvalidTempPathText.
    if (!PathExists(m_strWorkFolder)) {
        ShowMessage(kMsgTempFolder);
        return false;
    }
    if (!IsFolder(m_strWorkFolder)) {
        ShowMessage(kInvalidTempPathText);
        return false;
    }
    return true;
}

QString CDravoSelectEDBFileDlg::CheckSingleFile() const
{
    // The checks run in this order and return the first failure's message; an empty string means
    // all passed. The log path is optional, and an empty one skips both of its checks.
    if (!m_strLogPath.isEmpty() && !PathExists(m_strLogPath))
        return kMsgLogFiles;
    if (!PathExists(m_strSourcePath))
        return kMsgOstFile;
    if (!PathExists(m_strWorkFolder))
        return kMsgTempFolder;
    // The source must contain OST somewhere in its upper-cased path or end in .pst; for example,
    // "/x/Box.PST" passes by its extension.
    if (!PathContainsText(m_strSourcePath, "OST") && !HasPstExtension(m_strSourcePath))
        return kMsgOstPath;
    // The STM path may be empty; when given, its upper-cased text must contain STM.
    if (!PathContainsText(m_strStmPath, "STM"))
        return kMsgStmPath;
    if (!IsFolder(m_strWorkFolder))
        return kInvalidTempPathText;
    if (!m_strLogPath.isEmpty() && !IsFolder(m_strLogPath))
        return kMsgLogPath;
    // The lock probe comes last, after every existence and type check has passed.
    if (IsFileLocked(m_strSourcePath) || IsFileLocked(m_strStmPath))
        return kMsgLocked;
    return {};
}

bool CDravoSelectEDBFileDlg::NextSingleFile()
{
    const QString failure = CheckSingleFile();
    if (!failure.isEmpty()) {
        ShowMessage(failure);
        return false;
    }
    // Moving on without a work folder would leave the open nowhere to put its
    // files, so a folder that cannot be made keeps the page.
    const QString workFolder = MakeTempBackupDir(m_strWorkFolder);
    if (workFolder.isEmpty()) {
        ShowMessage(kInvalidTempPathText);
        return false;
    }
    // On success, the folder that was actually made replaces the typed path for the pages that
    // follow.
    m_strWorkFolder = workFolder;
    SaveHistories();
    return true;
}

void CDravoSelectEDBFileDlg::SaveHistories()
{
    // All four histories are saved, including the hidden log and STM fields, and only after a
    // single-file Next has passed every check.
    for (CHistoryCombo* combo : {m_tempCombo, m_stmCombo, m_logCombo, m_sourceCombo})
        combo->SaveHistory(true);
}
