// The other-items pane: folders of one kind listed from the folder tree, the
// list's marks, a click that selects and lists the folder, the pane button,
// and what the list does when the tree loses its items.
#include "UiTestSupport.h"
#include "ViewTestSupport.h"

#include "ui/FolderPathList.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/ScanMode.h"

#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QSet>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

QStringList Rows(const CFolderPathList& list)
{
    QStringList rows;
    for (int i = 0; i < list.GetRowCount(); ++i)
        rows << list.GetRowText(i) + (list.GetRowText(i, 1).isEmpty() ? QString() : QStringLiteral(" ..."));
    return rows;
}

QStringList Tips(const CFolderPathList& list)
{
    QStringList tips;
    for (int i = 0; i < list.GetRowCount(); ++i)
        tips << list.topLevelItem(i)->toolTip(0);
    return tips;
}

class OtherItemFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        m_form.SetFolderView(&m_view, &m_recorder);
        m_form.SetPaneSizers([this] { ++m_expands; }, [this] { ++m_collapses; });
        m_form.resize(300, 200);
        m_form.show();
        CTreeCtrl& tree = m_view.GetTreeCtrl();
        m_rootA = tree.InsertItem("/data/a.ost", 9, 9);
        m_calendarA = tree.InsertItem("Calendar", 1, 1, m_rootA);
        tree.SetItemState(m_calendarA, TVIS_BOLD, TVIS_BOLD);
        const HTREEITEM inbox = tree.InsertItem("Inbox", 10, 10, m_rootA);
        m_sub = tree.InsertItem("Sub", 1, 1, inbox);
        m_rootB = tree.InsertItem("/data/b.pst", 9, 9);
        tree.InsertItem("Calendar", 1, 1, m_rootB);
        tree.InsertItem("TO PARSE", 9, 9, m_rootB);
        FlushEvents();
    }

    void Press(int id)
    {
        m_form.GetKindButton(id)->click();
        FlushEvents();
    }

    CRecordingMessageBoxService m_boxes;
    CPellurnFolderView m_view;
    CMessageRecorder m_recorder;
    COtherItemForm m_form;
    int m_expands = 0;
    int m_collapses = 0;
    HTREEITEM m_rootA = nullptr;
    HTREEITEM m_rootB = nullptr;
    HTREEITEM m_calendarA = nullptr;
    HTREEITEM m_sub = nullptr;
};

TEST_F(OtherItemFormTest, ButtonsCarryTheirTooltips)
{
    const std::pair<int, const char*> buttons[] = {{COtherItemForm::kCalendarId, "Calendar"},
                                                   {COtherItemForm::kContactsId, "Contacts"},
                                                   {COtherItemForm::kTaskId, "Task"},
                                                   {COtherItemForm::kJournalId, "Journal"},
                                                   {COtherItemForm::kNotesId, "Notes"}};
    for (const auto& [id, tooltip] : buttons) {
        ASSERT_TRUE(m_form.GetKindButton(id));
        EXPECT_EQ(m_form.GetKindButton(id)->toolTip(), tooltip);
        EXPECT_FALSE(m_form.GetKindButton(id)->icon().isNull());
    }
    EXPECT_EQ(m_form.GetPaneButton()->toolTip(), "Up");
    EXPECT_TRUE(m_form.GetNoItemText()->isVisible());
    EXPECT_EQ(m_form.GetNoItemText()->text(), "\n\n\nNo item to display");
}

// Each entry reads as its folder's own name and its store's, which tell the
// entries apart in a narrow pane; the tip gives the store's file and the
// folder's whole path.
TEST_F(OtherItemFormTest, KindButtonListsFoldersInReverseWalkOrderWithBoldFoldersMarked)
{
    Press(COtherItemForm::kCalendarId);
    const CFolderPathList& list = *m_form.GetList();
    EXPECT_EQ(Rows(list), QStringList({"Calendar (b.pst)", "Sub (a.ost)", "Calendar (a.ost) ..."}));
    EXPECT_EQ(Tips(list), QStringList({"/data/b.pst\nCalendar\\", "/data/a.ost\nInbox\\Sub\\",
                                       "/data/a.ost\nCalendar\\"}));
    // The entry is cut where the pane ends, visibly, not past its edge.
    EXPECT_LE(list.columnWidth(0), list.viewport()->width());
    EXPECT_EQ(list.columnWidth(1), 0);
    EXPECT_EQ(list.GetRowItem(1), m_sub);
    EXPECT_EQ(list.GetRowItem(2), m_calendarA);
    EXPECT_TRUE(list.GetRowFont(2).underline());
    EXPECT_FALSE(list.GetRowFont(0).underline());
    EXPECT_TRUE(list.isVisible());
    EXPECT_FALSE(m_form.GetNoItemText()->isVisible());
    EXPECT_EQ(m_expands, 1);

    Press(COtherItemForm::kNotesId);
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_FALSE(list.isVisible());
    EXPECT_TRUE(m_form.GetNoItemText()->isVisible());
    EXPECT_EQ(m_expands, 2);
}

// The clicked entry's text stays readable: drawn in a colour of its own over
// the selection, not in the selection's colour.
TEST_F(OtherItemFormTest, SelectedEntryTextStaysReadable)
{
    Press(COtherItemForm::kCalendarId);
    CFolderPathList& list = *m_form.GetList();
    list.setCurrentItem(list.topLevelItem(0));
    ASSERT_TRUE(list.topLevelItem(0)->isSelected());
    const QRect row = list.visualItemRect(list.topLevelItem(0));
    const QImage shot = list.viewport()->grab().toImage();
    // The text lies right of the 16-pixel icon; the grid lines are left out.
    QSet<QRgb> colours;
    for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
        for (int x = row.left() + 24; x < row.left() + 120; ++x)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 1);
}

TEST_F(OtherItemFormTest, ClickSelectsTheFolderAndPostsItUnlessTheTreeIsBusy)
{
    Press(COtherItemForm::kCalendarId);
    CFolderPathList& list = *m_form.GetList();
    list.setCurrentItem(list.topLevelItem(1));
    m_form.OnListClick();
    FlushEvents();
    ASSERT_EQ(m_recorder.m_messages.size(), 1u);
    EXPECT_EQ(m_recorder.m_messages[0].message, WMU_FOLDER_SELECTED);
    EXPECT_EQ(m_recorder.m_messages[0].wParam, WPARAM(m_sub));
    EXPECT_EQ(m_view.GetTreeView()->GetSelectedItem(), m_sub);

    // While a file opens or an item renders, a click only asks to wait: the
    // entry clicked is not highlighted, nor is its folder in the tree.
    m_view.m_bReady = false;
    Click(list.viewport(), list.visualItemRect(list.topLevelItem(0)).center());
    FlushEvents();
    EXPECT_EQ(m_recorder.m_messages.size(), 1u);
    EXPECT_EQ(m_boxes.m_texts, QStringList({kWaitCurrentProcess}));
    EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
    EXPECT_EQ(m_view.GetTreeView()->GetSelectedItem(), m_sub);
}

TEST_F(OtherItemFormTest, PaneButtonTogglesAndKindButtonsKeepItsState)
{
    m_form.GetPaneButton()->click();
    EXPECT_EQ(m_form.GetPaneButton()->toolTip(), "Down");
    EXPECT_EQ(m_expands, 1);
    Press(COtherItemForm::kTaskId);
    EXPECT_EQ(m_form.GetPaneButton()->toolTip(), "Down");
    m_form.GetPaneButton()->click();
    EXPECT_EQ(m_form.GetPaneButton()->toolTip(), "Up");
    EXPECT_EQ(m_collapses, 1);
    EXPECT_FALSE(m_form.IsPaneExpanded());
}

TEST_F(OtherItemFormTest, ListForgetsFoldersTheTreeLoses)
{
    Press(COtherItemForm::kCalendarId);
    CTreeCtrl& tree = m_view.GetTreeCtrl();
    // A folder below a root goes alone.
    tree.DeleteItem(m_sub);
    EXPECT_EQ(Rows(*m_form.GetList()), QStringList({"Calendar (b.pst)", "Calendar (a.ost) ..."}));
    // A store's root removed (a snapshot reload does this) empties the list.
    tree.DeleteItem(m_rootB);
    EXPECT_EQ(m_form.GetList()->GetRowCount(), 0);
    EXPECT_TRUE(m_form.GetNoItemText()->isVisible());
    Press(COtherItemForm::kCalendarId);
    tree.DeleteAllItems();
    EXPECT_EQ(m_form.GetList()->GetRowCount(), 0);
}

// The pane in the frame with two real stores open.
TEST(OtherItemPane, ListsFoldersOfEveryOpenStoreAndListsTheClickedOne)
{
    UiTestApp();
    CRecordingMessageBoxService boxes;
    QTemporaryDir scratch;
    QPointer<CMainFrame> frame = new CMainFrame;
    frame->resize(1200, 800);
    frame->show();
    FlushEvents();
    const QString fixtures = QStringLiteral(OST_FIXTURES_DIR "/");
    ASSERT_TRUE(frame->OpenAndScanStore(fixtures + "pst-extractor-npm/mtnman1965@outlook.com.ost",
                                        scratch.filePath("a/"), SCAN_QUICK, false, QString()));
    ASSERT_TRUE(frame->OpenAndScanStore(fixtures + "go-pst/32-bit.pst", scratch.filePath("b/"), SCAN_QUICK, false,
                                        QString()));
    FlushEvents();
    COtherItemForm& form = *frame->GetOtherItemView()->GetForm();
    CFolderPathList& list = *form.GetList();

    form.GetKindButton(COtherItemForm::kCalendarId)->click();
    // The later store's folders come first, each with its store's name.
    const QString ost = fixtures + "pst-extractor-npm/mtnman1965@outlook.com.ost";
    EXPECT_EQ(Rows(list), QStringList({"Calendar (32-bit.pst) ...",
                                       "United States holidays (mtnman1965@outlook.com.ost) ...",
                                       "Birthdays (mtnman1965@outlook.com.ost)",
                                       "Calendar (mtnman1965@outlook.com.ost) ..."}));
    EXPECT_EQ(Tips(list), QStringList({fixtures + "go-pst/32-bit.pst\nTop of Personal Folders\\Calendar\\",
                                       ost + "\nRoot - Mailbox\\IPM_SUBTREE\\Calendar\\United States holidays\\",
                                       ost + "\nRoot - Mailbox\\IPM_SUBTREE\\Calendar\\Birthdays\\",
                                       ost + "\nRoot - Mailbox\\IPM_SUBTREE\\Calendar\\"}));

    form.GetKindButton(COtherItemForm::kJournalId)->click();
    FlushEvents();
    ASSERT_EQ(Rows(list), QStringList({"Journal (mtnman1965@outlook.com.ost) ..."}));
    EXPECT_TRUE(list.GetRowFont(0).underline());
    // A mouse click on the row, as the user gives it.
    const QRect row = list.visualItemRect(list.topLevelItem(0));
    Click(list.viewport(), QPoint(row.left() + 20, row.center().y()));
    FlushEvents();
    EXPECT_EQ(frame->GetFolderView()->GetTreeView()->GetSelectedItem(), list.GetRowItem(0));
    EXPECT_EQ(frame->GetListView()->GetItemGrid().GetRowCount(), 1u);
    EXPECT_TRUE(boxes.m_texts.isEmpty()) << boxes.m_texts.join('|').toStdString();
    delete frame.data();
}

} // namespace
