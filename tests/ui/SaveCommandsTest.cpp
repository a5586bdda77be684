// The frame's save commands over a store opened by the frame: File > Save
// of the selected folder, "Save as" on selected rows, and the end box.
#include "FindTestSupport.h"

#include "platform/ItemGrid.h"
#include "store/OstStore.h"
#include "ui/FolderTreeView.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/ProgressDlg.h"
#include "ui/SavingWizard.h"
#include "platform/widgets/ItemGridView.h"

#include <QDirIterator>
#include <QProcess>
#include <QItemSelectionModel>

#include <algorithm>

namespace {

QStringList EmlFilesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {"*.eml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

class SaveCommandsTest : public FrameWithStores
{
protected:
    // The wizard answered with Finish on this type and destination.
    void AnswerWizard(int saveType, const QString& folder)
    {
        m_frame->m_runSavingWizard = [this, saveType, folder](CSavingWizard& wizard) {
            wizard.m_nSaveType = saveType;
            wizard.m_strSaveFolder = folder;
            ++m_wizards;
            return true;
        };
    }
    void SelectInTree(HTREEITEM item) { m_frame->GetFolderView()->GetTreeView()->SelectItem(item); }

    int m_wizards = 0;
};

TEST_F(SaveCommandsTest, FileSaveSavesTheSelectedFolderTreeAndEndsInOneBox)
{
    const HTREEITEM root = Open(FixturePath("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    QTemporaryDir dest;
    AnswerWizard(4, dest.path());

    // A folder of no open store: nothing opens.
    SelectInTree(nullptr);
    m_boxes.m_texts.clear();
    m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Please select a folder to save."}));
    EXPECT_EQ(m_wizards, 0);

    SelectInTree(root);
    m_boxes.m_texts.clear();
    m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
    EXPECT_EQ(m_wizards, 1);
    EXPECT_EQ(EmlFilesBelow(dest.path()).size(), 71);
    EXPECT_EQ(EmlFilesBelow(dest.filePath("lokay-m/MLOKAY (Non-Privileged)/Personal")).size(), 47);
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_TRUE(m_boxes.m_texts[0].startsWith("71 item(s) saved to ")) << m_boxes.m_texts[0].toStdString();
    // Nothing of the run stays on the frame or the store.
    EXPECT_EQ(m_frame->m_pSaveRun, nullptr);
    EXPECT_EQ(m_frame->m_pSavingStore, nullptr);

    // Through the conversion engine: one PST, named in the one box, that
    // the engine has finished when the run ends (pffinfo reads it whole).
    QTemporaryDir other;
    AnswerWizard(1, other.path());
    m_boxes.m_texts.clear();
    m_frame->OnCommand(ID_FILE_SAVE);
    const QString pst = other.filePath("ENRON.PST");
    EXPECT_EQ(m_boxes.m_texts, QStringList({"71 item(s) saved to " + pst}));
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files), QStringList({"ENRON.PST"}));
    QProcess info;
    info.start("pffinfo", {pst});
    ASSERT_TRUE(info.waitForFinished(120000));
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    EXPECT_EQ(m_frame->m_pSavingStore, nullptr);
}

// The progress of a save of enron's 71 items counts up to "Saving 71 of 71"
// with the bar at its end: the last item is no deleted one, and the bar
// never goes back while the items are counted.
TEST_F(SaveCommandsTest, FileSaveCountsUpToTheLastItem)
{
    const HTREEITEM root = Open(FixturePath("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    QTemporaryDir dest;
    AnswerWizard(4, dest.path());
    CProgressDlg& progress = *m_frame->GetProgressDlg();
    QStringList texts;
    std::vector<int> positions;
    QObject::connect(&progress.m_stepText, &CStaticText::textChanged, [&](const QString& text) {
        if (text.startsWith("Saving "))
            texts << text;
    });
    QObject::connect(&progress.m_progressCtrl, &CProgressCtrl::posChanged, [&](int pos) {
        if (progress.m_stepText.GetWindowText().startsWith("Saving "))
            positions.push_back(pos);
    });
    SelectInTree(root);
    m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
    ASSERT_EQ(EmlFilesBelow(dest.path()).size(), 71);
    QStringList expected;
    for (int n = 1; n <= 71; ++n)
        expected << QStringLiteral("Saving %1 of 71").arg(n);
    EXPECT_EQ(texts.join('|').toStdString(), expected.join('|').toStdString());
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), 100);
}

TEST_F(SaveCommandsTest, SaveAsEmlSavesExactlyTheSelectedRows)
{
    ASSERT_TRUE(OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal"));
    CItemGridView* view = m_frame->GetListView()->GetGridView();
    ASSERT_EQ(m_frame->GetListView()->GetItemGrid().GetRowCount(), 47u);
    view->selectionModel()->clearSelection();
    for (int row : {2, 5, 11})
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTemporaryDir dest;
    AnswerWizard(4, dest.path());
    m_boxes.m_texts.clear();
    m_frame->GetListView()->OnCommand(32885);  // "Save as Eml"
    EXPECT_EQ(m_frame->GetListView()->m_nSaveFormat, 1024);
    const QStringList files = EmlFilesBelow(dest.path());
    EXPECT_EQ(files.size(), 3) << files.join('\n').toStdString();
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_TRUE(m_boxes.m_texts[0].startsWith("3 item(s) saved to ")) << m_boxes.m_texts[0].toStdString();
}

} // namespace

// Ctrl+S saves only a folder the tree shows highlighted. With none chosen in
// it, the tree makes its first root current, unhighlighted, as soon as it gets
// the focus: the store opened first, which the user does not see chosen.
TEST_F(SaveCommandsTest, SaveWithNoFolderHighlightedAsksForOne)
{
    ASSERT_TRUE(Open(FixturePath("pstsdk/sample1.pst")));
    const HTREEITEM contacts =
        OpenAndList(FixturePath("pst-extractor-markb/contacts.pst"), QString::fromUtf8("連絡先 (Contact dedicated)"));
    ASSERT_TRUE(contacts);
    ASSERT_TRUE(Open(FixturePath("pstsdk/submessage.pst")));
    CFolderTreeView* tree = m_frame->GetFolderView()->GetTreeView();
    m_frame->activateWindow();
    FlushEvents();
    tree->setFocus(Qt::OtherFocusReason);
    FlushEvents();
    ASSERT_TRUE(tree->currentIndex().isValid());
    ASSERT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());

    m_frame->m_runSavingWizard = [this](CSavingWizard&) {
        ++m_wizards;
        return false;
    };
    for (const int command : {ID_FILE_SAVE_ITEMS, ID_FILE_SAVE}) {
        SCOPED_TRACE(command);
        m_boxes.m_texts.clear();
        m_frame->OnCommand(command);
        EXPECT_EQ(m_boxes.m_texts, QStringList({"Please select a folder to save."}));
    }
    EXPECT_EQ(m_wizards, 0);

    // The folder the user highlights is the one offered.
    SelectInTree(contacts);
    m_boxes.m_texts.clear();
    m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
    EXPECT_EQ(m_wizards, 1);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}
