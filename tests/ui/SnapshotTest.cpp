/*
 * Drives the main frame end to end to test snapshot save and load. A fixture store is copied into
 * a temporary folder, opened and quick-scanned into a registered work folder, saved through a
 * scripted Save Snapshot dialog, and reloaded through a scripted file chooser in a fresh frame.
 * Lambdas replace the frame's dialog hooks (m_runSaveSnapshotDlg, m_runBrowseForFile), so no modal
 * UI blocks, and CRecordingMessageBoxService records every message box text. Helpers read back the
 * folder tree and the rows each folder lists, so saved and reloaded sessions can be compared text
 * for text. Corrupted snapshots are built by patching a good file at fixed offsets.
 */
#include "platform/ItemGrid.h"
#include "platform/ItemGridRow.h"
#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "platform/WindowMessages.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"
#include "ui/BrowsePathEdit.h"
#include "ui/CaptionStatic.h"
#include "platform/widgets/ItemGridView.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/ProgressDlg.h"
#include "ui/SaveSnapshotDlg.h"
#include "ui/ScanMode.h"

#include "../platform/QtPrinters.h"
#include "UiTestSupport.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The sample PST from the fixtures directory; SetUp copies it so that tests can grow the copy
// without touching the fixture.
const QString kFixtureStore = QFileInfo(OST_FIXTURES_DIR "/pstsdk/sample1.pst").absoluteFilePath();
// Expected for snapshots that are truncated or hold an impossible count; junk or a wrong first
// byte give 'invalid snapshot file' instead.
const QString kDamagedText = "The snapshot file is damaged or incomplete and cannot be used.";

// Every item below parent, depth first, indented by its level.
void CollectTree(const CTreeCtrl& tree, HTREEITEM parent, const QString& indent, QStringList& out)
{
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        out << indent + tree.GetItemText(child);
        // Each level adds two spaces, so comparing these lists checks nesting as well as names.
        CollectTree(tree, child, indent + "  ", out);
    }
}

QStringList TreeTexts(CMainFrame& frame)
{
    QStringList texts;
    // Starting at TVI_ROOT includes the top-level items at indent zero.
    CollectTree(frame.GetFolderView()->GetTreeCtrl(), TVI_ROOT, QString(), texts);
    return texts;
}

// Same depth-first order as CollectTree, but it collects handles so that callers can select each
// item.
void CollectItems(const CTreeCtrl& tree, HTREEITEM parent, QList<HTREEITEM>& out)
{
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        out << child;
        CollectItems(tree, child, out);
    }
}

// Every folder clicked in turn, with the rows the item list shows for it.
QStringList ListingOfEveryFolder(CMainFrame& frame)
{
    const CTreeCtrl& tree = frame.GetFolderView()->GetTreeCtrl();
    QList<HTREEITEM> items;
    CollectItems(tree, TVI_ROOT, items);
    QStringList lines;
    for (HTREEITEM item : items) {
        // Selection is simulated with the frame's posted folder-selected message, and FlushEvents
        // runs the queue so that the list view is refilled before it is read.
        PostMessage(&frame, WMU_FOLDER_SELECTED, WPARAM(item));
        FlushEvents();
        const CItemGrid& grid = frame.GetListView()->GetItemGrid();
        // Each folder gives a 'name: N rows' line followed by one 'from | subject | date | status'
        // line per row, so 'Inbox: 2 rows' is followed by two row lines.
        lines << tree.GetItemText(item) + QString(": %1 rows").arg(grid.GetRowCount());
        for (size_t i = 0; i < grid.GetRowCount(); ++i) {
            const CItemGridRow& row = *grid.GetRow(i);
            lines << QStringList({row.GetText(kColFrom), row.GetText(kColSubject), row.GetText(kColDateTime),
                                  row.GetText(kColStatus)}).join(" | ");
        }
    }
    return lines;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // The open result is not checked; a file that cannot be read yields an empty array, which the
    // later size assertions then catch.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate makes each case written in a loop start from an empty file, so no tail of a longer
    // earlier case remains.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

class SnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        NewFrame();
        m_source = m_dir.path() + "/store.pst";
        // QFile::copy keeps the fixture's permissions, so the copy is made writable by its owner;
        // one case appends a byte to it.
        QFile::copy(kFixtureStore, m_source);
        QFile::setPermissions(m_source, QFile::ReadOwner | QFile::WriteOwner);
    }

    void NewFrame()
    {
        // Replacing the frame destroys the previous one, and the tests expect its work folder to
        // go with it.
        m_frame = std::make_unique<CMainFrame>();
        m_stepTexts.clear();
        // Every step text the progress dialog shows is recorded, so tests can check which scan
        // steps ran; the list restarts with each new frame.
        QObject::connect(&m_frame->GetProgressDlg()->m_stepText, &CStaticText::textChanged,
                         [this](const QString& text) { m_stepTexts << text; });
    }

    void Open(const QString& source)
    {
        // Each open gets its own numbered folder (work1, work2, ...), so two stores never share
        // one.
        const QString work = m_dir.path() + QString("/work%1").arg(++m_nWork);
        QDir().mkpath(work);
        // Registration must succeed before the folder, given with a trailing slash, is handed to
        // the scan.
        ASSERT_TRUE(RegisterOwnedWorkFolder(work));
        m_frame->OpenAndScanStore(source, work + '/', SCAN_QUICK, false, QString());
    }

    // Each Save Snapshot dialog gets these fields and presses OK.
    void AnswerSaveDialogs(const QString& folder, const QString& name)
    {
        // The hook replaces the modal run: it initialises the dialog, records the text of label
        // '1069', fills both edits and presses OK. If OnOK refuses the input (for example after a
        // validation message), the result is not Accepted and the hook returns IDCANCEL.
        m_frame->m_runSaveSnapshotDlg = [this, folder, name](CSaveSnapshotDlg& dialog) {
            dialog.OnInitDialog();
            // This label shows the store being saved; tests compare the recorded texts with the
            // source paths.
            m_dialogLabels << dialog.findChild<QLabel*>("1069")->text();
            dialog.m_editLocation->setText(folder);
            dialog.m_editName->setText(name);
            dialog.OnOK();
            return dialog.result() == QDialog::Accepted ? IDOK : IDCANCEL;
        };
    }

    void LoadSnapshot(const QString& path)
    {
        m_frame->m_runBrowseForFile = [this, path](CBrowsePathEdit& edit) {
            // The filter is captured so the chooser's pattern can be checked. Setting the text
            // stands for the user's choice; an empty path acts as a cancelled chooser.
            m_chooserFilter = edit.m_strFilter;
            edit.setText(path);
        };
        m_frame->OnLoadSnapshot();
    }

    // Opens the store, saves its snapshot and closes the frame; returns the
    // work folder the snapshot names.
    QString SaveSnapshotOfStore(const QString& snapshotName)
    {
        Open(m_source);
        // The work folder is read before the frame is replaced, because replacing it deletes that
        // folder.
        const QString workFolder = m_frame->m_openStores.value(0)->m_strWorkFolder;
        AnswerSaveDialogs(m_dir.path(), snapshotName);
        m_frame->OnSaveSnapshot();
        // Tree and listing are captured from the frame that saved, so a reload can be compared
        // with exactly what was saved.
        m_savedTree = TreeTexts(*m_frame);
        m_savedListing = ListingOfEveryFolder(*m_frame);
        // A fresh frame keeps the later load from reusing any state of the store that was saved.
        NewFrame();
        return workFolder;
    }

    // Clicks the folders in tree order until one lists rows.
    bool ListFirstFolderWithRows()
    {
        const CTreeCtrl& tree = m_frame->GetFolderView()->GetTreeCtrl();
        QList<HTREEITEM> items;
        CollectItems(tree, TVI_ROOT, items);
        for (HTREEITEM item : items) {
            PostMessage(m_frame.get(), WMU_FOLDER_SELECTED, WPARAM(item));
            FlushEvents();
            // Stops at the first folder with rows and leaves it selected, so the caption and the
            // shown rows describe that folder.
            if (m_frame->GetListView()->GetItemGrid().GetRowCount() != 0)
                return true;
        }
        return false;
    }

    // The rows the item list's view shows, cell texts joined.
    QStringList ShownRows() const
    {
        QStringList rows;
        // Reads the view's model rather than the item grid, so the check covers what is actually
        // displayed.
        const QAbstractItemModel* model = m_frame->GetListView()->GetGridView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            rows << cells.join(" | ");
        }
        return rows;
    }

    QString Caption() const { return m_frame->GetListView()->GetCaption()->Text(); }

    // Declared first, so it is destroyed last, after the frame whose work folders lie inside it.
    QTemporaryDir m_dir;
    QString m_source;
    int m_nWork = 0;
    // Declared before m_frame, so the recorder outlives the frame during destruction.
    CRecordingMessageBoxService m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
    QStringList m_stepTexts;
    QStringList m_dialogLabels;
    QString m_chooserFilter;
    QStringList m_savedTree;
    QStringList m_savedListing;
};

} // namespace

TEST_F(SnapshotTest, SavedSnapshotReloadsTheSameTreeWithoutScanningIntoAFreshWorkFolder)
{
    const QString storedWork = SaveSnapshotOfStore("scan");
    const QString snapshot = m_dir.path() + "/scan.qsnonp";
    // No message box appeared during the open, the scan or the save.
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    // Exactly one Save dialog was shown, labelled with the source path.
    EXPECT_EQ(m_dialogLabels, QStringList({m_source}));
    ASSERT_TRUE(QFileInfo(snapshot).isFile());
    // No '.part' files are left beside the finished snapshot.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"*.part"}, QDir::Files), QStringList());
    ASSERT_GT(m_savedTree.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(storedWork));  // went with the first frame

    LoadSnapshot(snapshot);

    EXPECT_EQ(m_chooserFilter, "Snp File(*.qsnonp)|*.QSNONP||");
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    EXPECT_EQ(TreeTexts(*m_frame), m_savedTree);
    // The absence of the step that the Skip test interrupts as the lost-item search shows that the
    // load did not rescan.
    EXPECT_FALSE(m_stepTexts.contains("Step 2 of 6")) << m_stepTexts.join('|').toStdString();
    ASSERT_EQ(m_frame->m_openStores.size(), 1);
    const QString reloadWork = m_frame->m_openStores[0]->m_strWorkFolder;
    // The reload works in a new folder under the user temp folder, not in the saved one, which no
    // longer exists.
    EXPECT_TRUE(reloadWork.startsWith(GetUserTempFolder())) << reloadWork.toStdString();
    EXPECT_TRUE(QFileInfo(reloadWork).isDir());
    EXPECT_FALSE(QFileInfo::exists(storedWork));
    EXPECT_EQ(m_frame->m_strSourcePath, m_source);
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_FALSE(m_frame->GetProgressDlg()->isVisible());
    EXPECT_TRUE(m_frame->GetFolderView()->m_bReady);
    const QStringList listing = ListingOfEveryFolder(*m_frame);
    EXPECT_EQ(listing, m_savedListing);
    // At least one row line exists, so the equality above is not between two listings without
    // rows.
    EXPECT_GT(listing.filter(" | ").size(), 0);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();

    // A second load replaces the tree; the first reload's store stays open.
    LoadSnapshot(snapshot);
    EXPECT_EQ(TreeTexts(*m_frame), m_savedTree);
    // A second load adds another store rather than replacing the first; the first one stays but
    // loses its tree root.
    EXPECT_EQ(m_frame->m_openStores.size(), 2);
    EXPECT_EQ(m_frame->m_openStores[0]->m_hRootItem, nullptr);
    m_frame.reset();
    // Destroying the frame removes the reload's work folder.
    EXPECT_FALSE(QFileInfo::exists(reloadWork));
}

TEST_F(SnapshotTest, UnusableSnapshotsAreReportedAndLeaveTheOpenSessionAsItWas)
{
    const QString storedWork = SaveSnapshotOfStore("good");
    const QByteArray good = ReadAll(m_dir.path() + "/good.qsnonp");
    ASSERT_GT(good.size(), 1200);
    // Each corrupted variant is a copy of the good file with one change.
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray absurdCount = good;
    // Eight 0x7F bytes make the 64-bit count the test reads at 1076 enormous; this is expected to
    // be reported as damaged.
    absurdCount.replace(1076, 8, QByteArray(8, char(0x7F)));
    QByteArray foreignBlock = good;
    // The first raw-scan block entry names a block the source does not hold.
    const qsizetype blockCountAt = 1076 + 8 + 32 * qFromLittleEndian<qint64>(good.constData() + 1076);
    ASSERT_GT(qFromLittleEndian<qint64>(good.constData() + blockCountAt), 0);
    foreignBlock.replace(blockCountAt + 8 + 8, 8, QByteArray(8, char(0x01)));
    const QString changed =
        QString("The file %1 has changed since the snapshot was saved; the snapshot cannot be used.").arg(m_source);
    // When sourceGrows is set, one byte is appended to the source before loading, so an otherwise
    // good snapshot no longer matches it.
    const struct {
        const char* what;
        QByteArray bytes;
        bool sourceGrows;
        QString text;
    } cases[] = {
        {"junk", QByteArray(3000, 'j'), false, "invalid snapshot file"},
        {"cut in the header", good.left(600), false, kDamagedText},
        {"cut in the lists", good.chopped(9), false, kDamagedText},
        {"wrong magic", wrongMagic, false, "invalid snapshot file"},
        {"absurd count", absurdCount, false, kDamagedText},
        {"block not in the source", foreignBlock, false, changed},
        {"source changed", good, true, changed},
    };

    // The session the user has open: a store with a folder listed.
    Open(m_source);
    // A folder is listed first so the test can show that a failed load leaves the selection, rows
    // and caption untouched.
    ASSERT_TRUE(ListFirstFolderWithRows());
    const QStringList tree = TreeTexts(*m_frame);
    const QStringList rows = ShownRows();
    const QString caption = Caption();
    COstStore* const store = m_frame->m_openStores.value(0);
    // The store's root item is kept to show that the tree was not rebuilt.
    const HTREEITEM storeRoot = store->m_hRootItem;
    ASSERT_FALSE(rows.isEmpty());

    const QString snapshot = m_dir.path() + "/bad.qsnonp";
    for (const auto& bad : cases) {
        WriteAll(snapshot, bad.bytes);
        if (bad.sourceGrows) {
            QFile source(m_source);
            source.open(QIODevice::Append);
            source.write("x");
        }
        m_boxes.m_texts.clear();

        LoadSnapshot(snapshot);

        // Each bad file gives exactly one message, with the text its case names.
        EXPECT_EQ(m_boxes.m_texts, QStringList({bad.text})) << bad.what;
        EXPECT_EQ(TreeTexts(*m_frame), tree) << bad.what;
        EXPECT_EQ(ShownRows(), rows) << bad.what;
        EXPECT_EQ(Caption(), caption) << bad.what;
        // Open stores are compared by pointer, so the same store object must remain.
        EXPECT_EQ(m_frame->m_openStores, QList<COstStore*>({store})) << bad.what;
        EXPECT_EQ(store->m_hRootItem, storeRoot) << bad.what;
        // A failed load leaves the source path empty, as Open left it.
        EXPECT_EQ(m_frame->m_strSourcePath, QString()) << bad.what;
        EXPECT_FALSE(QFileInfo::exists(storedWork)) << bad.what;
        EXPECT_FALSE(m_frame->IsBusy()) << bad.what;
        EXPECT_FALSE(m_frame->GetProgressDlg()->isVisible()) << bad.what;
    }
    // The session's folders still list.
    EXPECT_TRUE(ListFirstFolderWithRows());
    // The same folder lists the same rows, so the open store still reads after all seven failed
    // loads.
    EXPECT_EQ(ShownRows(), rows);

    // A cancelled chooser changes nothing.
    m_boxes.m_texts.clear();
    // An empty path stands for a cancelled chooser: no message and no change to the tree.
    LoadSnapshot(QString());
    EXPECT_EQ(TreeTexts(*m_frame), tree);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
}

TEST_F(SnapshotTest, UsableSnapshotReplacesTheTreeAndEmptiesTheList)
{
    // The snapshot holds m_source; a second copy is then opened so the load has a different
    // session to replace.
    SaveSnapshotOfStore("good");
    const QString second = m_dir.path() + "/second.pst";
    QFile::copy(kFixtureStore, second);
    Open(second);
    ASSERT_TRUE(ListFirstFolderWithRows());
    ASSERT_FALSE(Caption().isEmpty());
    COstStore* const earlier = m_frame->m_openStores.value(0);

    LoadSnapshot(m_dir.path() + "/good.qsnonp");

    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    EXPECT_EQ(TreeTexts(*m_frame), m_savedTree);
    // Loading empties the shown rows, the item grid and the caption, and resets the row count.
    EXPECT_EQ(ShownRows(), QStringList());
    EXPECT_EQ(m_frame->GetListView()->GetItemGrid().GetRowCount(), 0u);
    EXPECT_EQ(Caption(), "");
    EXPECT_EQ(m_frame->m_nListRowCount, 0);
    ASSERT_EQ(m_frame->m_openStores.size(), 2);
    // The earlier store stays first in the list, but its tree root is cleared, as in the second
    // load of the first test.
    EXPECT_EQ(m_frame->m_openStores[0], earlier);
    EXPECT_EQ(earlier->m_hRootItem, nullptr);
    EXPECT_EQ(m_frame->m_strSourcePath, m_source);
}

TEST_F(SnapshotTest, SaveSnapshotDialogChecksLocationAndNameInOrder)
{
    const QString folder = m_dir.path();
    // A one-byte file makes the name 'taken' already exist.
    WriteAll(folder + "/taken.qsnonp", "x");
    const QString tooLong(260, 'a');
    // Checks run in order: empty location, location that does not exist, empty name, name taken,
    // name too long. Only the first failure is reported, so an empty location with a name still
    // asks for a path.
    const struct {
        QString location;
        QString name;
        QString text;  // empty: accepted
        QString path;
    } cases[] = {
        {"", "", "Please select path", ""},
        {"", "name", "Please select path", ""},
        {folder + "/none", "", "Invalid path", ""},
        {folder, "", "Please provide file name", ""},
        {folder, "taken", "please provide diffrent file name, as the provided file name already exist", ""},
        {folder, tooLong, "please provide diffrent file name, as the provided file name is to long", ""},
        {folder, "new", "", folder + "/new.qsnonp"},
        {folder + '/', "new", "", folder + "/new.qsnonp"},
    };
    for (const auto& c : cases) {
        const std::string what = (c.location + " | " + c.name.left(10)).toStdString();
        CSaveSnapshotDlg dialog;
        dialog.m_strLabel = "label";
        // The label set before OnInitDialog must still show on label '1069' after every OnOK.
        dialog.OnInitDialog();
        dialog.show();
        dialog.m_editLocation->setText(c.location);
        dialog.m_editName->setText(c.name);
        m_boxes.m_texts.clear();

        dialog.OnOK();

        EXPECT_EQ(m_boxes.m_texts, c.text.isEmpty() ? QStringList() : QStringList({c.text})) << what;
        // A refused OnOK keeps the dialog shown; an accepted one hides it and sets
        // m_strSnapshotPath.
        EXPECT_EQ(dialog.isVisible(), !c.text.isEmpty()) << what;
        EXPECT_EQ(dialog.m_strSnapshotPath, c.path) << what;
        EXPECT_EQ(dialog.findChild<QLabel*>("1069")->text(), "label");
    }
}

TEST_F(SnapshotTest, SaveCommandAsksOncePerStoreAndShowsWhatFailed)
{
    // With no store open, the save command reports the general failure once.
    m_frame->OnSaveSnapshot();
    EXPECT_EQ(m_boxes.m_texts,
              QStringList({"Error while saving snapshot.\r\nIt can happen due to one of the following reasons:"
                           "\r\n\r\nNo file(s) added.\r\nFile(s) added but folders not expanded.\r\n"
                           "File(s) are highly corrupted."}));

    const QString second = m_dir.path() + "/second.pst";
    QFile::copy(kFixtureStore, second);
    Open(m_source);
    Open(second);
    ASSERT_EQ(m_frame->m_openStores.size(), 2);
    m_boxes.m_texts.clear();
    // The name is taken as typed: one into a folder that does not exist
    // passes the dialog and fails in the save.
    AnswerSaveDialogs(m_dir.path(), "missing/scan");
    m_frame->OnSaveSnapshot();
    // One dialog per open store, in the order the stores were opened.
    EXPECT_EQ(m_dialogLabels, QStringList({m_source, second}));
    const QString failed = QString("Error while saving snapshot to %1.").arg(m_dir.path() + "/missing/scan.qsnonp");
    // The save fails for each store, and each message names the full target with '.qsnonp'
    // appended.
    EXPECT_EQ(m_boxes.m_texts, QStringList({failed, failed}));

    // Cancel skips a store.
    m_boxes.m_texts.clear();
    int asked = 0;
    // The comma expression counts the call, then returns IDCANCEL.
    m_frame->m_runSaveSnapshotDlg = [&asked](CSaveSnapshotDlg&) { return ++asked, int(IDCANCEL); };
    m_frame->OnSaveSnapshot();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
    // Cancelling both saves leaves no snapshot; the pattern also matches names with a suffix after
    // '.qsnonp'.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"*.qsnonp*"}, QDir::Files), QStringList());
}

TEST_F(SnapshotTest, SkipDuringTheLostItemSearchKeepsTheFirstStepsTree)
{
    CProgressDlg* progress = m_frame->GetProgressDlg();
    QString buttonDuringSearch;
    bool boldDuringSearch = false, blinkDuringSearch = false;
    QStringList treeAtSearch;
    // The user presses Skip while the search runs, once its first progress
    // shows; the engine sees the request at its next poll.
    QObject::connect(&progress->m_infoText, &CStaticText::textChanged, [&] {
        // Acts once, only while step 2 shows and the button reads Skip; later updates return at
        // once because buttonDuringSearch is then set.
        if (!buttonDuringSearch.isEmpty() || progress->m_staticStep->text() != "Step 2 of 6"
            || progress->m_btnCancel->text() != "Skip")
            return;
        treeAtSearch = TreeTexts(*m_frame);
        buttonDuringSearch = progress->m_btnCancel->text();
        boldDuringSearch = progress->m_staticDetail->font().bold();
        blinkDuringSearch = progress->m_bBlink;
        // The click raises the confirmation box, whose text the recorder keeps.
        progress->m_btnCancel->click();
    });

    // Open runs the whole scan, and the connected lambda fires from within it.
    Open(m_source);

    EXPECT_EQ(buttonDuringSearch, "Skip");
    EXPECT_TRUE(boldDuringSearch);
    EXPECT_TRUE(blinkDuringSearch);
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Do you really want to stop current process?"}));
    // The frame records the skip as an m_bCancel of 1.
    EXPECT_EQ(m_frame->m_bCancel, 1);
    // Step 3 never starts, and the tree stays as it was when the search began.
    EXPECT_FALSE(m_stepTexts.contains("Step 3 of 6...")) << m_stepTexts.join('|').toStdString();
    ASSERT_GT(treeAtSearch.size(), 2);
    EXPECT_EQ(TreeTexts(*m_frame), treeAtSearch);
    EXPECT_EQ(m_frame->m_openStores.size(), 1);
    // Once the scan ends, the button text, the detail font and the blinking return to normal.
    EXPECT_EQ(progress->m_btnCancel->text(), "Cancel");
    EXPECT_FALSE(progress->m_staticDetail->font().bold());
    EXPECT_FALSE(progress->m_bBlink);
}
