// Find over stores opened by the frame: the tree copy and its ticking, the
// criteria against what an independent reader counts, the day bounds, Stop
// and Close during a long search, queued files, and the result windows.
#include "FindTestSupport.h"

#include "ui/FolderTreeView.h"
#include "ui/SavingWizard.h"
#include <QItemSelectionModel>
#include "../platform/QtPrinters.h"

#include "StoreBuilder.h"
#include "TestMessage.h"

#include "platform/ItemGrid.h"
#include "platform/widgets/ItemGridView.h"
#include "platform/widgets/TreeCtrlView.h"
#include "export/SaveRun.h"
#include "store/OstStore.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PreviewHostDlg.h"
#include "ui/SaveSnapshotDlg.h"
#include "ui/BrowsePathEdit.h"
#include "ui/UnparsedFilesDlg.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QHelpEvent>
#include <QShortcut>
#include <QSplitter>
#include <QAbstractProxyModel>
#include <QMouseEvent>
#include <QToolTip>
#include <QTimer>
#include <QTreeWidget>

#include <map>

namespace {

// Turns a local wall-clock time into FILETIME units: 100-ns ticks counted from 1601. Seconds since
// 1970 plus the 11644473600 seconds between 1601 and 1970, times 10^7. For example, 1970-01-01
// 00:00 UTC gives 116444736000000000. Local time is used so that the bounds the dialog draws from
// local days fall where the test expects, whatever the machine's time zone.
uint64_t FileTimeOfLocal(const QDate& day, const QTime& time)
{
    const QDateTime local(day, time, Qt::LocalTime);
    constexpr qint64 kEpochDifference = 11644473600LL;
    return uint64_t(local.toSecsSinceEpoch() + kEpochDifference) * 10000000ULL;
}

class FindMessageTest : public FrameWithStores
{
protected:
    // Ticking a root also ticks everything below it (the first test shows this for one folder's
    // children), so this puts every opened store in the search.
    void TickAllRoots(CFindMessageDlg& dialog)
    {
        CTreeCtrl& tree = dialog.GetTreeCtrl();
        for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
            ClickCheck(dialog, root, true);
    }
    // Clears first so an earlier selection is not added to. The two rows are selected whole, as a
    // user would pick them.
    static void SelectFirstTwoRows(CFindMessageDlg& dialog)
    {
        QItemSelectionModel* selection = dialog.GetResultView()->selectionModel();
        selection->clearSelection();
        for (int row : {0, 1})
            selection->select(dialog.GetResultView()->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Sorted, so the comparisons do not depend on the order in which the search adds its rows.
    QStringList Subjects(CFindMessageDlg& dialog)
    {
        QStringList subjects;
        CItemGrid& grid = dialog.GetResultGrid();
        for (size_t i = 0; i < grid.GetRowCount(); ++i)
            subjects << grid.GetRow(i)->GetText(kFindColSubject);
        subjects.sort();
        return subjects;
    }
};

} // namespace

TEST_F(FindMessageTest, EnronTreeCopyTickingAndCountsOfAnIndependentReader)
{
    const HTREEITEM root = Open(FixturePath("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    const QStringList mainTexts = PreOrderTexts(MainTree());
    // The frame's shortcuts are scanned for Ctrl+F. If several match, the last one found is used.
    QShortcut* ctrlF = nullptr;
    for (QShortcut* shortcut : m_frame->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence("Ctrl+F"))
            ctrlF = shortcut;
    ASSERT_TRUE(ctrlF);

    bool opened = false;
    // The hook takes the place of running the dialog. The test drives the dialog inside it, and
    // the value it returns stands for the dialog's result.
    m_frame->m_runFindDlg = [&](CFindMessageDlg& dialog) {
        opened = true;
        dialog.OnInitDialog();
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Find Message(s)");
        CTreeCtrl& tree = dialog.GetTreeCtrl();
        // The dialog's tree is a copy of the main folder tree, with the same texts in the same
        // pre-order.
        EXPECT_EQ(PreOrderTexts(tree), mainTexts);
        const HTREEITEM mlokay = FindItem(tree, TVI_ROOT, "MLOKAY (Non-Privileged)");
        EXPECT_TRUE(mlokay);
        // Returns early so the checks below never use a null item.
        if (!mlokay)
            return int(IDOK);
        QList<HTREEITEM> below;
        for (HTREEITEM child = tree.GetChildItem(mlokay); child; child = tree.GetNextSiblingItem(child))
            below << child;
        EXPECT_EQ(below.size(), 4);
        ClickCheck(dialog, mlokay, true);
        for (HTREEITEM child : below)
            EXPECT_TRUE(tree.GetCheck(child)) << tree.GetItemText(child).toStdString();
        ClickCheck(dialog, mlokay, false);
        for (HTREEITEM child : below)
            EXPECT_FALSE(tree.GetCheck(child));
        // Ticking or unticking a folder spreads down to its children but never up, so the store
        // root stays unticked.
        EXPECT_FALSE(tree.GetCheck(root));  // nothing ticks a parent
        // Ticked again so the searches below run over this folder.
        ClickCheck(dialog, mlokay, true);

        dialog.m_btnFindNow->click();
        EXPECT_EQ(LastBox(), "Please enter the desired search criteria");
        dialog.m_checkAfter->setChecked(true);
        // A date far in the past serves as a criterion that every dated message in the folder
        // meets, giving 71 results.
        dialog.m_dateAfter->setDate(QDate(1990, 1, 1));
        dialog.m_btnFindNow->click();
        EXPECT_EQ(LastBox(), "Search finished, 71 message(s) found, 0 unread.");
        EXPECT_EQ(dialog.GetResultGrid().GetRowCount(), 71u);

        // New Search empties the results and unticks the date box, but the picker keeps the date
        // it showed.
        const QDate pickerDay = dialog.m_dateAfter->date();
        dialog.m_btnNewSearch->click();
        EXPECT_EQ(dialog.GetResultGrid().GetRowCount(), 0u);
        EXPECT_FALSE(dialog.m_checkAfter->isChecked());
        EXPECT_EQ(dialog.m_dateAfter->date(), pickerDay);
        // With only the attachments criterion set, 29 of the folder's messages match.
        dialog.m_checkAttachments->setChecked(true);
        dialog.m_btnFindNow->click();
        EXPECT_EQ(LastBox(), "Search finished, 29 message(s) found, 0 unread.");

        // Nothing ticked: the search does not run.
        ClickCheck(dialog, mlokay, false);
        dialog.m_btnFindNow->click();
        EXPECT_EQ(LastBox(), "Please check the items in folder tree to find.");
        return int(IDOK);
    };
    // Emitting the signal runs the Find command, and with it the hook, before this returns.
    // Afterwards the frame no longer points at a dialog.
    emit ctrlF->activated();
    EXPECT_TRUE(opened);
    EXPECT_EQ(m_frame->m_pFindDlg, nullptr);
}

TEST_F(FindMessageTest, DayBoundsAreTheFirstAndLastSecondOfTheChosenDay)
{
    const QDate day(2011, 3, 10);
    // Four messages, one minute on each side of the chosen day's two bounds.
    std::vector<CTestMessage> messages(4);
    const struct { const char* subject; QDate day; QTime time; } times[] = {
        {"eve", day.addDays(-1), QTime(23, 59)},
        {"first minute", day, QTime(0, 1)},
        {"last minute", day, QTime(23, 59)},
        {"next day", day.addDays(1), QTime(0, 1)},
    };
    for (size_t i = 0; i < messages.size(); ++i) {
        messages[i].subject = times[i].subject;
        messages[i].senderName = "Ann";
        // Messages written this way count as unread, so a single match reports "1 unread".
        messages[i].deliveryTime = FileTimeOfLocal(times[i].day, times[i].time);
    }
    ASSERT_TRUE(Open(WriteInboxStore(m_dir->path() + "/days.pst", messages)));
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        TickAllRoots(dialog);
        dialog.m_checkBefore->setChecked(true);
        dialog.m_dateBefore->setDate(day);
        // Month first, as the lists show dates.
        EXPECT_EQ(dialog.m_dateBefore->text(), "03/10/2011");
        dialog.m_btnFindNow->click();
        // "Before" the day excludes the day itself, so only the message from the evening before
        // matches.
        EXPECT_EQ(Subjects(dialog), QStringList({"eve"}));
        // With one result the box uses the singular "message", not "message(s)".
        EXPECT_EQ(LastBox(), "Search finished, 1 message found, 1 unread.");
        dialog.m_checkBefore->setChecked(false);
        dialog.m_checkAfter->setChecked(true);
        dialog.m_dateAfter->setDate(day);
        dialog.m_btnFindNow->click();
        // "After" the day excludes the day itself, so only the next day's message matches.
        EXPECT_EQ(Subjects(dialog), QStringList({"next day"}));
        dialog.m_checkBefore->setChecked(true);
        dialog.m_dateBefore->setDate(day.addDays(1));
        dialog.m_dateAfter->setDate(day.addDays(-1));
        dialog.m_btnFindNow->click();
        // Between the day before and the day after, only the two messages on the day itself fall
        // inside both bounds.
        EXPECT_EQ(Subjects(dialog), QStringList({"first minute", "last minute"}));
    }));
}

// A long recipient list lies in a subnode of the message.
TEST_F(FindMessageTest, RecipientTextHeldInASubnodeIsSearched)
{
    ASSERT_TRUE(Open(FixturePath("ruby-msg/200 recipients.pst")));
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        TickAllRoots(dialog);
        dialog.m_editTo->setText("xmailuser7");
        dialog.m_btnFindNow->click();
        EXPECT_EQ(dialog.GetResultGrid().GetRowCount(), 1u);
        // Only the first part of the box is fixed, because the unread count depends on the
        // fixture.
        EXPECT_TRUE(LastBox().startsWith("Search finished, 1 message found, ")) << LastBox().toStdString();
    }));
}

TEST_F(FindMessageTest, StopEndsALongSearchCloseIsRefusedMeanwhileAndPreviewsCloseWithTheDialog)
{
    // Large enough that the search is still running when 500 rows have come in.
    constexpr uint32_t kMessages = 100000;
    const QString big = m_dir->path() + "/big.pst";
    ASSERT_TRUE(BuildLargeFolderStore(CStoreBuilderOptions{}, kMessages).WriteToFile(big));
    ASSERT_TRUE(Open(big));
    COstStore* store = m_frame->m_openStores.value(0);
    ASSERT_TRUE(store);
    // Kept so the test can show the search does not replace the store's own list grid.
    CItemGrid* ownGrid = store->m_pItemGrid;
    const QString mainStatus = m_frame->GetPreviewView()->GetStatusText();
    const QString mainSubject = m_frame->GetPreviewView()->GetSubjectText();
    QPointer<CPreviewHostDlg> host;

    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        TickAllRoots(dialog);
        dialog.m_editSubject->setText("message");
        bool stopped = false;
        // The search loop processes events as it runs, so this handler is called in the middle of
        // the search each time rows are added.
        QObject::connect(&dialog.GetResultGrid(), &QAbstractItemModel::rowsInserted, &dialog, [&] {
            // The flag makes the handler act only once, at the first insert that brings the count
            // to 500 or more.
            if (stopped || dialog.GetResultGrid().GetRowCount() < 500)
                return;
            stopped = true;
            EXPECT_TRUE(dialog.IsBusy());
            EXPECT_FALSE(dialog.close());
            EXPECT_EQ(LastBox(), "You can not close this dialog untill you stop the search process or it finishes.");
            // Neither a result window nor a save starts inside the search.
            dialog.GetResultView()->SelectRow(0);
            dialog.OpenResultPreview();
            dialog.OnSaveResults(1024);
            EXPECT_TRUE(dialog.GetPreviews().isEmpty());
            EXPECT_TRUE(dialog.m_btnStop->isEnabled());
            dialog.m_btnStop->click();
            // Stop only asks the loop to end. The busy state lasts until the loop itself returns
            // from the Find Now click.
            EXPECT_TRUE(dialog.IsBusy());  // the loop clears it when it ends
        });
        dialog.m_btnFindNow->click();
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(dialog.IsBusy());
        EXPECT_FALSE(dialog.m_btnStop->isEnabled());
        const size_t rows = dialog.GetResultGrid().GetRowCount();
        EXPECT_GE(rows, 500u);
        // Fewer rows than messages shows the search ended early rather than finishing.
        EXPECT_LT(rows, size_t(kMessages));
        EXPECT_TRUE(LastBox().startsWith("Search finished, ")) << LastBox().toStdString();
        EXPECT_EQ(store->m_pItemGrid, ownGrid);

        dialog.GetResultView()->SelectRow(0);
        const QString subject = dialog.GetResultGrid().GetRow(0)->GetText(kFindColSubject);
        dialog.OpenResultPreview();
        ASSERT_EQ(dialog.GetPreviews().size(), 1);
        host = dialog.GetPreviews().first();
        ASSERT_TRUE(host && host->GetView());
        EXPECT_TRUE(host->isVisible());
        EXPECT_EQ(host->windowTitle(), subject);
        // The result renders in its own window; the main preview stays as it was.
        EXPECT_EQ(host->GetView()->GetSubjectText(), subject);
        // The preview shows a real body, not the status placeholder.
        EXPECT_NE(host->GetView()->GetModel().GetBody(), CMailPreviewModel::Body::Status);
        EXPECT_EQ(m_frame->GetPreviewView()->GetStatusText(), mainStatus);
        EXPECT_EQ(m_frame->GetPreviewView()->GetSubjectText(), mainSubject);
        // The store still feeds the main preview's model, and the frame's find redirect is off.
        // Opening a result did not rewire either of them.
        EXPECT_EQ(store->m_pPreview, &m_frame->GetPreviewView()->GetModel());
        EXPECT_FALSE(m_frame->m_bFindRedirect);

        // "Save as Eml" on two results writes their two files.
        m_boxes.m_texts.clear();
        QTemporaryDir dest;
        // The hook stands in for the saving wizard: it fills in the save type and destination and
        // reports acceptance.
        m_frame->m_runSavingWizard = [&](CSavingWizard& wizard) {
            wizard.m_nSaveType = 4;
            wizard.m_strSaveFolder = dest.path();
            return true;
        };
        // The context menu is replaced by a hook that returns a fixed command without showing a
        // menu.
        dialog.m_runContextMenu = [](const QPoint&) { return 32885; };
        SelectFirstTwoRows(dialog);
        dialog.OnSaveResults(1024);
        EXPECT_EQ(QDir(dest.path()).entryList({"*.eml"}, QDir::Files).size(), 2);
        ASSERT_EQ(m_boxes.m_texts.size(), 1);
        EXPECT_TRUE(m_boxes.m_texts[0].startsWith("2 item(s) saved to ")) << m_boxes.m_texts[0].toStdString();
        // Once the search is over, close is allowed.
        EXPECT_TRUE(dialog.close());
        EXPECT_TRUE(host.isNull());
    }));
}

// "Save Options" hands each found message to the save run with its
// Lost/Deleted mark, as the item list does with its rows: a deleted message
// the raw search brought back is saved as lost, a live one as existing.
TEST_F(FindMessageTest, SaveOptionsKeepEachResultsLostDeletedMark)
{
    std::vector<CTestMessage> messages(2);
    for (uint32_t i = 0; i < 2; ++i) {
        messages[i].subject = i == 0 ? QStringLiteral("Kept mail") : QStringLiteral("Deleted mail");
        messages[i].senderName = QStringLiteral("Sender");
        messages[i].deliveryTime = FileTimeOfLocal(QDate(2011, 5, 4), QTime(10, 0));
    }
    const QString path = WriteInboxStore(m_dir->path() + "/lost.pst", messages, {1});
    ASSERT_TRUE(Open(path));

    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        TickAllRoots(dialog);
        dialog.m_editSubject->setText("mail");
        dialog.m_btnFindNow->click();
        ASSERT_EQ(Subjects(dialog), QStringList({"Deleted mail", "Kept mail"}));
        // Maps each result's node id to the mark the result list shows, 1 for lost and 0 for kept.
        std::map<uint64_t, uint8_t> shown;
        CItemGrid& grid = dialog.GetResultGrid();
        for (size_t i = 0; i < grid.GetRowCount(); ++i) {
            const CItemGridRow* row = grid.GetRow(i);
            const bool deleted = row->GetText(kFindColSubject) == "Deleted mail";
            EXPECT_EQ(row->GetPayload(kFindColLost), deleted ? 1u : 0u);
            shown[row->GetPayload(kFindColNid)] = deleted ? 1 : 0;
        }

        QTemporaryDir dest;
        std::map<uint64_t, uint8_t> handed;
        m_frame->m_runSavingWizard = [&](CSavingWizard& wizard) {
            wizard.m_nSaveType = 4;
            wizard.m_strSaveFolder = dest.path();
            // Read inside the run, which pumps the window's events.
            QTimer::singleShot(0, m_frame, [&] {
                // Guarded because the timer could fire when no save run is active.
                if (m_frame->m_pSaveRun)
                    for (const CSaveRow& row : m_frame->m_pSaveRun->m_rows)
                        handed[row.ref.nid] = row.lost;
            });
            return true;
        };
        SelectFirstTwoRows(dialog);
        dialog.OnSaveResults(1024);
        // Equal maps mean each message reached the save run with the same mark the list showed for
        // it.
        EXPECT_EQ(handed, shown);
        EXPECT_TRUE(LastBox().startsWith("2 item(s) saved to ")) << LastBox().toStdString();
    }));
}

TEST_F(FindMessageTest, ChosenQueuedFileIsParsedFirstAndTheOtherStaysQueued)
{
    // Both files are added to the tree as queued roots without being parsed.
    Queue({FixturePath("pstsdk/sample1.pst"), FixturePath("ruby-msg/msgInMsg.pst")});
    ASSERT_EQ(m_frame->m_queuedRoots.size(), 2);
    // In the order the roots stand in the tree.
    const QStringList queued = {MainTree().GetItemText(m_frame->m_queuedRoots[0]),
                                MainTree().GetItemText(m_frame->m_queuedRoots[1])};
    const HTREEITEM firstQueued = m_frame->m_queuedRoots[0];

    QStringList listed;
    m_frame->m_runUnparsedFilesDlg = [&](CUnparsedFilesDlg& dialog) {
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.windowTitle(), "Un parsed files");
        QTreeWidget* list = dialog.GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            listed << list->topLevelItem(i)->text(0);
        // Pressing OK with nothing checked is refused with a box, and the dialog stays open.
        dialog.OnOK();
        EXPECT_EQ(LastBox(), "PLease select file from list.");
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);  // the first queued file
        dialog.OnOK();
        EXPECT_EQ(dialog.m_result, QStringList({queued[0]}));
        return int(IDOK);
    };
    QStringList findRoots;
    // The hook runs only after the chosen file has been parsed, so the Find tree holds that store
    // alone.
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        CTreeCtrl& tree = dialog.GetTreeCtrl();
        for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
            findRoots << tree.GetItemText(root);
    }));
    EXPECT_EQ(listed, QStringList({queued[1], queued[0]}));
    EXPECT_EQ(findRoots, QStringList({queued[0]}));
    EXPECT_EQ(m_frame->m_openStores.size(), 1);
    ASSERT_EQ(m_frame->m_queuedRoots.size(), 1);
    EXPECT_FALSE(m_frame->m_queuedRoots.contains(firstQueued));
    // The file that was not chosen is still queued, under the same name.
    EXPECT_EQ(MainTree().GetItemText(m_frame->m_queuedRoots[0]), queued[1]);

    // Cancel parses nothing; Find still opens without the queued file.
    listed.clear();
    m_frame->m_runUnparsedFilesDlg = [&](CUnparsedFilesDlg& dialog) {
        dialog.OnInitDialog();
        for (int i = 0; i < dialog.GetList()->topLevelItemCount(); ++i)
            listed << dialog.GetList()->topLevelItem(i)->text(0);
        return int(IDCANCEL);
    };
    findRoots.clear();
    // Cancel parses nothing, and Find still opens over the one parsed store.
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        for (HTREEITEM root = dialog.GetTreeCtrl().GetRootItem(); root;
             root = dialog.GetTreeCtrl().GetNextSiblingItem(root))
            findRoots << dialog.GetTreeCtrl().GetItemText(root);
    }));
    EXPECT_EQ(listed, QStringList({queued[1]}));
    EXPECT_EQ(findRoots, QStringList({queued[0]}));
    EXPECT_EQ(m_frame->m_openStores.size(), 1);
}

// A snapshot load replaces the whole folder tree, queued files included: the
// next Find copies and searches the loaded tree only, and asks about no queue.
TEST_F(FindMessageTest, FindAfterASnapshotLoadSearchesOnlyTheLoadedTree)
{
    ASSERT_TRUE(Open(FixturePath("pstsdk/sample1.pst")));
    // Runs Find over every root, with a date far in the past as the criterion, and collects the
    // roots' names. It returns the number of results.
    const auto findAll = [this](QStringList& roots) {
        size_t rows = 0;
        EXPECT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
            // The fields and the results stand beside the tree, not on it.
            const int treeRight = dialog.GetTreeView()->mapTo(&dialog, QPoint(dialog.GetTreeView()->width(), 0)).x();
            EXPECT_GT(dialog.m_editFrom->mapTo(&dialog, QPoint(0, 0)).x(), treeRight);
            EXPECT_GT(dialog.GetResultView()->mapTo(&dialog, QPoint(0, 0)).x(), treeRight);
            TickAllRoots(dialog);
            dialog.m_checkAfter->setChecked(true);
            dialog.m_dateAfter->setDate(QDate(1980, 1, 1));
            dialog.m_btnFindNow->click();
            rows = dialog.GetResultGrid().GetRowCount();
            for (HTREEITEM root = dialog.GetTreeCtrl().GetRootItem(); root;
                 root = dialog.GetTreeCtrl().GetNextSiblingItem(root))
                roots << dialog.GetTreeCtrl().GetItemText(root);
        }));
        return rows;
    };
    QStringList roots;
    const size_t before = findAll(roots);
    ASSERT_GT(before, 0u);
    const QStringList mainTexts = PreOrderTexts(MainTree());

    // The hook fills in the snapshot's folder and name, then reports whether OK was accepted.
    m_frame->m_runSaveSnapshotDlg = [this](CSaveSnapshotDlg& dialog) {
        dialog.OnInitDialog();
        dialog.m_editLocation->setText(m_dir->path());
        dialog.m_editName->setText("find");
        dialog.OnOK();
        return dialog.result() == QDialog::Accepted ? int(IDOK) : int(IDCANCEL);
    };
    m_frame->OnSaveSnapshot();
    // The file is named from the location and name fields, with the snapshot extension.
    const QString snapshot = m_dir->path() + "/find.qsnonp";
    ASSERT_TRUE(QFileInfo(snapshot).isFile());
    // Queued after the snapshot was saved, so the load has queued roots it must remove.
    Queue({FixturePath("pstsdk/sample1.pst"), FixturePath("ruby-msg/msgInMsg.pst")});
    ASSERT_EQ(m_frame->m_queuedRoots.size(), 2);
    // Stands in for the file browser by typing the snapshot's path into the field.
    m_frame->m_runBrowseForFile = [snapshot](CBrowsePathEdit& edit) { edit.setText(snapshot); };
    m_frame->OnLoadSnapshot();
    ASSERT_TRUE(m_frame->m_queuedRoots.isEmpty());
    // The loaded tree matches the tree as it was before anything was queued.
    EXPECT_EQ(PreOrderTexts(MainTree()), mainTexts);

    bool asked = false;
    // Records whether Find asked about queued files. After the load there should be none to ask
    // about.
    m_frame->m_runUnparsedFilesDlg = [&](CUnparsedFilesDlg&) {
        asked = true;
        return int(IDCANCEL);
    };
    roots.clear();
    EXPECT_EQ(findAll(roots), before);
    EXPECT_FALSE(asked);
    EXPECT_EQ(roots.size(), 1);
}

TEST_F(FindMessageTest, EmptyTreeOpensNoDialogAndReportKindIsResetAfterwards)
{
    // With no store open, RunFind reports that no dialog ran. The report kind passed in is set
    // back to 0, and no box appears.
    EXPECT_FALSE(RunFind([](CFindMessageDlg&) {}, ID_REPORT_BY_SENDER));
    EXPECT_EQ(m_frame->m_nReportKind, 0);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
}

// Stores opened from long folders are told apart in "Look in" as in the
// folder pane: each path is cut in the middle, its file name in view, and
// tells itself whole as a tip.
TEST_F(FindMessageTest, LookInTreeKeepsTheStoresFileNamesInViewAndTipsTheirPaths)
{
    // A folder long enough that any root path under it is too wide to show whole.
    const QString folder = QStringLiteral("Mailboxes kept from the old server of the regional office/"
                                          "Archive of the years before the migration to the new system/");
    QStringList paths;
    for (const char* name : {"pstsdk/sample1.pst", "pstsdk/sample2.pst"}) {
        // Each fixture is opened under the long folder, so the root's text is that full path.
        const HTREEITEM root = Open(FixturePath(name), folder + QFileInfo(name).fileName());
        ASSERT_TRUE(root);
        paths << MainTree().GetItemText(root);
    }
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        CFolderTreeView* tree = dialog.GetTreeView();
        EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
        QWidget* viewport = tree->viewport();
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            const QModelIndex root = tree->model()->index(row, 0);
            ASSERT_EQ(root.data().toString(), paths[row]);
            // The path is cut in the middle, so the file name at its end stays in view.
            EXPECT_TRUE(tree->IsNameCut(root));
            const QPoint at = tree->visualRect(root).center();
            // A tooltip event at the item's centre must show the whole path.
            QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QCoreApplication::sendEvent(viewport, &help);
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), paths[row]);
            // Hidden so the next row's check cannot see the previous tip.
            QToolTip::hideText();
        }
        // A folder name with room to spare is whole beside its box.
        const QModelIndex folder = tree->model()->index(0, 0, tree->model()->index(0, 0));
        ASSERT_TRUE(folder.isValid());
        EXPECT_FALSE(tree->IsNameCut(folder)) << folder.data().toString().toStdString();
    }));
}

namespace {

// Drags the splitter's handle by dx pixels, as the user does with the mouse.
void DragHandle(QSplitter& splitter, int dx)
{
    // Handle 1 lies between the first and second widgets. A QSplitter never shows its handle 0.
    QSplitterHandle* handle = splitter.handle(1);
    // Screen points: the handle moves under the pointer as it is dragged.
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    // Each event is built from a screen point and mapped into the handle's current position,
    // because the handle moves under the pointer as the drag goes on.
    auto send = [handle](QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(QPointF(at)), QPointF(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Moved in two steps, with the button held, as a real drag would be.
    send(QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
    // Lets the splitter and tree finish laying out before sizes are read.
    FlushEvents();
}

} // namespace

// "Look in" opens as wide as its folder names need; dragged narrow, a name
// is cut at its end only (its tip tells it whole), and dragged wide again
// every name is whole, past the width it opened with.
TEST_F(FindMessageTest, LookInWidensByDragAndCutsFolderNamesOnlyAtTheirEnd)
{
    // Its full size, as on a screen wider than the test platform's (on this
    // one it opens no wider than the screen).
    const QSize kFullSize(1000, 680);
    ASSERT_TRUE(Open(FixturePath("pst-extractor-npm/enron.pst")));
    ASSERT_TRUE(Open(FixturePath("pst-extractor-npm/mtnman1965@outlook.com.ost")));
    // Folder names from both stores that must stay whole at the opening width.
    const QStringList names{"MLOKAY (Non-Privileged)", "TW-Commercial Group", "United States holidays",
                            "Conversation Action Settings"};
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        CFolderTreeView* tree = dialog.GetTreeView();
        QSplitter* splitter = dialog.GetLookInSplitter();
        ASSERT_TRUE(splitter);
        // Finds the item in the tree copy and maps its index through the view's proxy model. It
        // returns an invalid index if the name is missing.
        auto indexOf = [&](const QString& name) {
            const HTREEITEM item = FindItem(dialog.GetTreeCtrl(), TVI_ROOT, name);
            const auto* proxy = static_cast<const QAbstractProxyModel*>(tree->model());
            return item ? proxy->mapFromSource(dialog.GetTreeCtrl().IndexOf(item)) : QModelIndex();
        };
        auto expectWhole = [&](const char* when) {
            for (const QString& name : names) {
                tree->scrollTo(indexOf(name));
                EXPECT_FALSE(tree->IsNameCut(indexOf(name))) << when << " " << name.toStdString();
                EXPECT_EQ(tree->ShownName(indexOf(name)), name) << when;
            }
        };
        // The criteria beside the tree stay whole within the dialog.
        auto expectCriteriaInside = [&](const char* when) {
            const QWidget* results = dialog.GetResultView();
            const int right = results->mapTo(&dialog, QPoint(results->width(), 0)).x();
            for (const QWidget* date : {dialog.m_dateBefore, dialog.m_dateAfter})
                EXPECT_LE(date->mapTo(&dialog, QPoint(date->width(), 0)).x(), right) << when;
        };
        // The opening width is more than 250 because it is fitted to the folder names.
        const int opened = splitter->sizes().value(0);
        EXPECT_GT(opened, 250);
        expectWhole("as opened");
        expectCriteriaInside("as opened");

        // Drags by the difference between 220 and the opening width, so the tree ends up exactly
        // 220 wide.
        DragHandle(*splitter, 220 - opened);
        EXPECT_EQ(splitter->sizes().value(0), 220);
        const QModelIndex mlokay = indexOf(names[0]);
        tree->scrollTo(mlokay);
        ASSERT_TRUE(tree->IsNameCut(mlokay));
        const QString shown = tree->ShownName(mlokay);
        // A cut name ends in U+2026 (the ellipsis), and what comes before it is the start of the
        // full name. The name is cut at its end only.
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(names[0].startsWith(shown.chopped(1))) << shown.toStdString();
        const QPoint at = tree->visualRect(mlokay).center();
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree->viewport(), &help);
        // Reads the text only when a tip is showing, so a missing tip shows up as a mismatch, not
        // a stale text.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), names[0]);
        QToolTip::hideText();

        // A drag of 480 to the right. The tree grows past its opening width, while the pane on the
        // right keeps at least 485 pixels.
        DragHandle(*splitter, 480);
        EXPECT_GE(splitter->sizes().value(0), 480);
        EXPECT_GE(splitter->sizes().value(1), 485);  // the criteria keep their room
        expectWhole("dragged wide");
        expectCriteriaInside("dragged wide");
        // The fields and results move with the handle, never onto the tree.
        const int treeRight = tree->mapTo(&dialog, QPoint(tree->width(), 0)).x();
        EXPECT_GT(dialog.m_editFrom->mapTo(&dialog, QPoint(0, 0)).x(), treeRight);
        EXPECT_GT(dialog.GetResultView()->mapTo(&dialog, QPoint(0, 0)).x(), treeRight);
    }, 0, kFullSize));
}
