/*
 * Drives a CPellurnListView that is shown on screen, with a message recorder set as its target so
 * that everything the view sends can be checked afterwards. Rows are written into its item grid
 * the way the store engine writes them, without a redraw, and the view's model only sees them once
 * UpdateCaptionCount is called; ListRows runs that whole sequence. The tests then check the grid's
 * columns, the caption count, the item-selected messages, the contact card and planner panes
 * picked through SetFolderInfo, the pane's commands and the filter bar. One test checks CardTitle
 * on its own, without a view.
 */
#include "UiTestSupport.h"
#include "ViewTestSupport.h"

#include "ui/CaptionStatic.h"
#include "ui/ContactCardView.h"
#include "ui/PellurnListView.h"
#include "ui/PlannerWidget.h"
#include "ui/TitleTipWnd.h"

#include "platform/ControlRoles.h"
#include "platform/widgets/ItemGridView.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QColor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QTimer>
#include <QMenu>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace {

// One listed message as the grid stores it. kind is the row's icon image and is also sent as the
// wParam of the item-selected message; lost turns the status text to "Lost/Deleted" and the text
// red.
struct TestRow
{
    const char* from;
    const char* subject;
    int kind;
    uint64_t nid, bidData, bidSub;
    bool lost;
};

// Bob's subject holds a tab, so the test can check that text is shown as written. Cy's row is the
// only lost one, and the only one whose subject matches the filter "LOST" regardless of case.
const TestRow kRows[] = {
    {"Ann", "Hello", 1, 0x200024, 0x1A0, 0x0, false},
    {"Bob", "Re:\tlunch", 6, 0x200044, 0x1C4, 0x2F0, false},
    {"Cy", "Lost one", 0, 0x200064, 0x1E8, 0x312, true},
};

class ListViewTest : public ::testing::Test
{
protected:
    // The view is shown at 1000 by 400 and events are flushed before any test runs, so width and
    // geometry checks (500 against 1000, caption left edge) see a laid-out widget. The recorder is
    // attached before the first selection, so no message is missed.
    void SetUp() override
    {
        m_view = std::make_unique<CPellurnListView>();
        m_view->SetMessageTarget(&m_recorder);
        m_view->resize(1000, 400);
        m_view->show();
        FlushEvents();
    }

    // What the store engine writes for one message, added without a redraw.
    void AddRow(const TestRow& data)
    {
        CItemGrid& grid = m_view->GetItemGrid();
        CItemGridRow row = grid.CreateRow();
        row.SetImage(kColIcon, data.kind);
        row.SetText(kColFrom, data.from);
        row.SetText(kColSubject, data.subject);
        row.SetPayload(kColNid, data.nid);
        row.SetText(kColDateTime, "Mon 01/02/2006 10:00 AM");
        row.SetText(kColStatus, data.lost ? "Lost/Deleted" : "Existing");
        row.SetPayload(kColBidData, data.bidData);
        row.SetPayload(kColBidSub, data.bidSub);
        row.SetTextColor(kColFrom, kColStatus, data.lost ? RGB(255, 0, 0) : RGB(0, 0, 0));
        grid.AddRow(std::move(row), false);
    }

    // The order matters: folder info first, then the rows, then UpdateCaptionCount. The last call
    // is what delivers the batched rows to the view; without it the model keeps zero rows.
    void ListRows()
    {
        m_view->SetFolderInfo("Inbox", QIcon(), false, 10);
        for (const TestRow& row : kRows)
            AddRow(row);
        m_view->UpdateCaptionCount(QIcon());
    }

    // Keeps only WMU_ITEM_SELECTED messages, in the order they were sent. Other messages the view
    // sends, such as WMU_CANCEL_REQUEST, are not counted here.
    std::vector<CRecordedMessage> ItemMessages() const
    {
        std::vector<CRecordedMessage> found;
        for (const CRecordedMessage& message : m_recorder.m_messages)
            if (message.message == WMU_ITEM_SELECTED)
                found.push_back(message);
        return found;
    }

    CItemGridView* Grid() { return m_view->GetGridView(); }

    CMessageRecorder m_recorder;
    std::unique_ptr<CPellurnListView> m_view;
};

} // namespace

// A zero width marks a hidden column; hidden columns' widths are not checked. Columns 5, 6, 9, 10
// and 11 are hidden; for example, column 3 is "From" and is 150 wide.
TEST_F(ListViewTest, GridShowsTwelveColumnsWithTheIdColumnsHidden)
{
    const QAbstractItemModel* shown = Grid()->model();
    ASSERT_EQ(shown->columnCount(), 12);
    const int widths[] = {20, 20, 20, 150, 200, 0, 0, 200, 200, 0, 0, 0};
    for (int column = 0; column < 12; ++column) {
        EXPECT_EQ(Grid()->isColumnHidden(column), widths[column] == 0) << column;
        if (widths[column]) {
            EXPECT_EQ(Grid()->columnWidth(column), widths[column]) << column;
        }
        // The first three headers show an image instead of their caption.
        const bool imageHeader = column < 3;
        EXPECT_EQ(shown->headerData(column, Qt::Horizontal, Qt::DecorationRole).isValid(), imageHeader) << column;
        EXPECT_EQ(shown->headerData(column, Qt::Horizontal).toString().isEmpty(), imageHeader) << column;
    }
    EXPECT_EQ(shown->headerData(3, Qt::Horizontal).toString(), "From");
    EXPECT_EQ(shown->headerData(8, Qt::Horizontal).toString(), "Lost/Deleted");
}

// The count suffix " ( 3 )" comes from UpdateCaptionCount's return value. An empty list shows only
// the folder name and disables the HTML report command.
TEST_F(ListViewTest, RowsAddedByTheEngineShowWithCountIconsAndColours)
{
    m_view->SetFolderInfo("Inbox", QIcon(), false, 10);
    EXPECT_EQ(m_view->GetCaption()->Text(), "Inbox");
    for (const TestRow& row : kRows)
        AddRow(row);
    // Batched: the view learns of the rows when the load is done.
    EXPECT_EQ(Grid()->model()->rowCount(), 0);
    EXPECT_EQ(m_view->UpdateCaptionCount(QIcon()), 3);
    EXPECT_EQ(m_view->GetCaption()->Text(), "Inbox ( 3 )");
    const QAbstractItemModel* shown = Grid()->model();
    ASSERT_EQ(shown->rowCount(), 3);
    EXPECT_EQ(shown->index(1, kColSubject).data().toString(), "Re:\tlunch");
    EXPECT_FALSE(shown->index(1, kColIcon).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(shown->index(1, kColAttachment).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(shown->index(2, kColStatus).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    // The NID column has a payload but no text, so it displays an empty string; payloads are not
    // display text.
    EXPECT_EQ(shown->index(2, kColNid).data().toString(), "");
    EXPECT_TRUE(Grid()->isVisible());
    EXPECT_FALSE(m_view->GetCardView()->isVisible());
    EXPECT_TRUE(m_view->FindCommand(ID_LIST_HTML_REPORT)->isEnabled());

    m_view->GetItemGrid().RemoveAll();
    m_view->SetFolderInfo("Empty", QIcon(), false, 10);
    EXPECT_EQ(m_view->UpdateCaptionCount(QIcon()), 0);
    EXPECT_EQ(m_view->GetCaption()->Text(), "Empty");
    EXPECT_FALSE(m_view->FindCommand(ID_LIST_HTML_REPORT)->isEnabled());
}

// Choosing row 1 twice sends only one message. Row 1 chosen again after row 2 is sent again, so
// the sequence 1, 1, 2, 1 gives three messages in the order 1, 2, 1.
TEST_F(ListViewTest, SelectingARowSendsItsIdsOnceUntilAnotherRowIsChosen)
{
    ListRows();
    Grid()->SelectRow(1);
    Grid()->SelectRow(1);
    Grid()->SelectRow(2);
    Grid()->SelectRow(1);
    const auto messages = ItemMessages();
    ASSERT_EQ(messages.size(), 3u);
    const int order[] = {1, 2, 1};
    for (size_t i = 0; i < messages.size(); ++i) {
        const TestRow& row = kRows[order[i]];
        EXPECT_EQ(messages[i].wParam, WPARAM(row.kind));
        EXPECT_EQ(messages[i].row.nid, row.nid);
        EXPECT_EQ(messages[i].row.bidData, row.bidData);
        EXPECT_EQ(messages[i].row.bidSub, row.bidSub);
    }
}

// Both rows have NID 0 but different bidData, and both selections are sent. The second message
// carries 0x1C4, so equal NIDs alone do not make two rows one.
TEST_F(ListViewTest, RecoveredRowsSharingANodeIdAreStillTwoRows)
{
    m_view->SetFolderInfo("All Emails", QIcon(), false, 10);
    AddRow({"Ann", "first", 0, 0, 0x1A0, 0, true});
    AddRow({"Bob", "second", 0, 0, 0x1C4, 0, true});
    m_view->UpdateCaptionCount(QIcon());
    Grid()->SelectRow(0);
    Grid()->SelectRow(1);
    const auto messages = ItemMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].row.bidData, 0x1C4u);
}

// Three messages, not two and not four. The repeated SelectFirstRow on the same listing is
// suppressed, but the relisted rows count as new even though their ids match.
TEST_F(ListViewTest, FirstRowOfAFreshListingIsAlwaysDelivered)
{
    ListRows();
    m_view->SelectFirstRow();
    // The same folder listed again: new rows with the same ids.
    m_view->GetItemGrid().RemoveAll();
    ListRows();
    m_view->SelectFirstRow();
    m_view->SelectFirstRow();
    const auto messages = ItemMessages();
    ASSERT_EQ(messages.size(), 3u);
    for (const CRecordedMessage& message : messages)
        EXPECT_EQ(message.row.nid, kRows[0].nid);
}

// Four cards at three to a row give 2 model rows. Card 3 sits in row 1, column 0, and the cells
// after it are empty. UpdateCaptionCount returns 0 because the grid has no rows, yet the caption
// counts the 4 cards.
TEST_F(ListViewTest, ContactFolderShowsCardsThreeToARowAndCountsThem)
{
    m_view->SetFolderInfo("Contacts", QIcon(), false, 11);
    CContactCardGrid& cards = m_view->GetCardGrid();
    for (int i = 0; i < 4; ++i)
        cards.AddCard(QString("Name : Person %1\nFILE UNDER : Person, %1\nEmail : p%1@example.com").arg(i));
    EXPECT_EQ(m_view->UpdateCaptionCount(QIcon()), 0);
    EXPECT_EQ(m_view->GetCaption()->Text(), "Contacts ( 4 )");
    EXPECT_FALSE(Grid()->isVisible());
    CContactCardView* view = m_view->GetCardView();
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->rowHeight(0), 175);
    EXPECT_EQ(view->columnWidth(2), 260);
    EXPECT_EQ(CardTitle(view->model()->index(1, 0).data().toString()), "Person, 3");
    EXPECT_FALSE(view->model()->index(1, 1).data().isValid());
    // A card is not an item to render.
    view->setCurrentIndex(view->model()->index(0, 1));
    EXPECT_TRUE(ItemMessages().empty());
}

// A card's whole-text tip goes with the cards: when they are hidden, cleared
// or give way to another folder's list, it leaves no window over the pane.
TEST_F(ListViewTest, CardTipGoesWhenTheCardsAreHiddenOrChanged)
{
    // The tip checks below need an active window; the test stops here if there is none.
    m_view->activateWindow();
    FlushEvents();
    ASSERT_TRUE(QGuiApplication::focusWindow());
    struct Case { const char* what; std::function<void()> change; };
    const Case cases[] = {
        {"cards hidden", [this] { m_view->GetCardView()->hide(); }},
        {"cards cleared", [this] { m_view->GetCardGrid().RemoveAll(); }},
        {"a calendar listed", [this] {
             m_view->SetFolderInfo("Calendar", QIcon(), true, 1);
             ListRows();
         }},
    };
    for (const Case& c : cases) {
        m_view->SetFolderInfo("Contacts", QIcon(), false, 11);
        m_view->GetCardGrid().RemoveAll();
        m_view->GetCardGrid().AddCard("FILE UNDER : Person, Ann;Street 1;Town;Country;Phone 1;Phone 2");
        m_view->UpdateCaptionCount(QIcon());
        CContactCardView* view = m_view->GetCardView();
        ASSERT_TRUE(view->isVisible()) << c.what;
        // Moving the mouse over the first card, with no button pressed, raises its title tip,
        // which each case then expects the change to remove.
        SendMouse(view->viewport(), QEvent::MouseMove, view->visualRect(view->model()->index(0, 0)).center(),
                  Qt::NoButton);
        ASSERT_TRUE(view->GetTitleTip().isVisible()) << c.what;
        c.change();
        FlushEvents();
        EXPECT_FALSE(view->GetTitleTip().isVisible()) << c.what;
    }
}

// Recovered items carry the lost rows' mark on their cards and planner
// entries: the red and a "Lost/Deleted" caption line; live ones carry none.
TEST_F(ListViewTest, RecoveredCardsAndPlannerEntriesCarryTheLostMark)
{
    m_view->SetFolderInfo("Contacts", QIcon(), false, 11);
    CContactCardGrid& cards = m_view->GetCardGrid();
    cards.AddCard("FILE UNDER : Live, Ann");
    cards.AddCard("FILE UNDER : Old, Ann", true);
    const QAbstractItemModel* model = m_view->GetCardView()->model();
    // Cards run across columns, so index (0, 1) is the second card, the one added as lost; index
    // (0, 0) is the live one.
    EXPECT_EQ(model->index(0, 1).data(CContactCardGrid::StatusRole).toString(), "Lost/Deleted");
    EXPECT_EQ(model->index(0, 1).data(ControlRole::TextColor).toUInt(), uint(RGB(255, 0, 0)));
    EXPECT_TRUE(model->index(0, 0).data(CContactCardGrid::StatusRole).toString().isEmpty());
    EXPECT_EQ(model->index(0, 0).data(ControlRole::TextColor).toUInt(), uint(kDefaultColor));

    m_view->SetFolderInfo("Calendar", QIcon(), true, 1);
    CPlannerCtrl& planner = m_view->GetPlanner();
    CAppointment lost{COleDateTime(2006, 1, 2, 9, 0, 0), COleDateTime(2006, 1, 2, 10, 0, 0), "Old", 10, false};
    lost.lost = true;
    planner.AddAppointment(lost);
    planner.AddAppointment({COleDateTime(2006, 1, 3, 9, 0, 0), COleDateTime(2006, 1, 3, 10, 0, 0), "Live", 10, false});
    CPlannerWidget* calendar = m_view->GetPlannerView();
    calendar->Refresh();
    const QTreeWidgetItem* week = calendar->List()->topLevelItem(0);
    ASSERT_EQ(week->childCount(), 2);
    // The two entries fall in the same week and are ordered by time, so the lost one on the 2nd
    // comes before the live one on the 3rd. The lost one gets a single child row spanning the
    // columns.
    const QTreeWidgetItem* old = week->child(0);
    EXPECT_EQ(old->text(1), "Old");
    EXPECT_EQ(old->foreground(0).color(), QColor(255, 0, 0));
    ASSERT_EQ(old->childCount(), 1);
    EXPECT_EQ(old->child(0)->text(0), "Lost/Deleted");
    EXPECT_TRUE(old->child(0)->isFirstColumnSpanned());
    EXPECT_EQ(week->child(1)->childCount(), 0);
    EXPECT_NE(week->child(1)->foreground(0).color(), QColor(255, 0, 0));
}

// The title is the text after the FILE UNDER line's separator, up to the end of that line, whether
// lines end in LF or CRLF. It is empty when there is no such line or nothing follows the key.
TEST(CardTitleTest, TakesTheFileUnderLineOnly)
{
    const struct { const char* text; const char* title; } cases[] = {
        {"FILE UNDER : Smith, Ann\nName : Ann", "Smith, Ann"},
        {"Name : Ann\r\nFILE UNDER : Smith, Ann\r\nEmail : a@b", "Smith, Ann"},
        {"Name : Ann\nFILE UNDER : Last line", "Last line"},
        {"Name : Ann", ""},
        {"FILE UNDER", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardTitle(c.text), c.title) << c.text;
}

TEST_F(ListViewTest, CalendarBesideTheGridGroupsAppointmentsByTheChosenRange)
{
    m_view->SetFolderInfo("Calendar", QIcon(), true, 1);
    EXPECT_TRUE(m_view->GetPlannerView()->isVisible());
    // With the calendar shown the grid takes half the 1000-pixel view; toggling the calendar off
    // gives it back the full width and disables the range commands.
    EXPECT_EQ(Grid()->width(), 500);
    EXPECT_TRUE(m_view->FindCommand(ID_CALENDAR_DAY)->isEnabled());
    CPlannerCtrl& planner = m_view->GetPlanner();
    auto add = [&planner](int day, int hour, const char* text) {
        planner.AddAppointment({COleDateTime(2006, 1, day, hour, 0, 0), COleDateTime(2006, 1, day, hour + 1, 0, 0),
                                text, RGB(200, 220, 255), false});
    };
    add(4, 14, "Review");   // Wednesday
    add(2, 9, "Standup");   // Monday
    add(7, 10, "Hike");     // Saturday
    add(16, 9, "Planning"); // the week after
    CPlannerWidget* calendar = m_view->GetPlannerView();
    calendar->Refresh();
    auto headings = [calendar] {
        QStringList list;
        for (int i = 0; i < calendar->List()->topLevelItemCount(); ++i)
            list << calendar->List()->topLevelItem(i)->text(0) + QString(":%1").arg(calendar->List()->topLevelItem(i)->childCount());
        return list;
    };
    // Weeks are headed by their Monday. The work week drops Saturday's Hike, so the first week
    // goes from 3 entries to 2. The day range gives one heading per day with an appointment, 4 in
    // all, and its rows show the time only. The month range puts all 4 entries under one heading.
    EXPECT_EQ(headings(), QStringList({"Week of Mon 01/02/2006:3", "Week of Mon 01/16/2006:1"}));
    EXPECT_EQ(calendar->List()->topLevelItem(0)->child(0)->text(1), "Standup");
    EXPECT_EQ(calendar->List()->topLevelItem(0)->child(0)->text(0), "Mon 01/02  09:00 - 10:00");
    m_view->OnCommand(ID_CALENDAR_WORK_WEEK);
    EXPECT_EQ(headings(), QStringList({"Week of Mon 01/02/2006:2", "Week of Mon 01/16/2006:1"}));
    m_view->OnCommand(ID_CALENDAR_DAY);
    EXPECT_EQ(headings().size(), 4);
    EXPECT_EQ(calendar->List()->topLevelItem(0)->child(0)->text(0), "09:00 - 10:00");
    m_view->OnCommand(ID_CALENDAR_MONTH);
    EXPECT_EQ(headings(), QStringList({"January 2006:4"}));
    EXPECT_EQ(calendar->List()->topLevelItem(0)->child(3)->text(0), "Mon 01/16  09:00 - 10:00");

    m_view->OnCommand(ID_CALENDAR_TOGGLE);
    EXPECT_FALSE(m_view->GetPlannerView()->isVisible());
    EXPECT_EQ(Grid()->width(), 1000);
    EXPECT_FALSE(m_view->FindCommand(ID_CALENDAR_DAY)->isEnabled());
}

// The stop command is enabled only while busy. The caption's left edge depends on the busy state:
// 349 while busy, 330 otherwise.
TEST_F(ListViewTest, StopIsEnabledOnlyWhileBusyAndAsksTheFrameToCancel)
{
    EXPECT_FALSE(m_view->FindCommand(ID_LIST_STOP)->isEnabled());
    m_view->SetBusy(true);
    EXPECT_TRUE(m_view->FindCommand(ID_LIST_STOP)->isEnabled());
    EXPECT_EQ(m_view->GetCaption()->geometry().left(), 349);
    m_view->FindCommand(ID_LIST_STOP)->trigger();
    ASSERT_EQ(m_recorder.m_messages.size(), 1u);
    EXPECT_EQ(m_recorder.m_messages[0].message, WMU_CANCEL_REQUEST);
    m_view->SetBusy(false);
    EXPECT_EQ(m_view->GetCaption()->geometry().left(), 330);
}

TEST_F(ListViewTest, SaveMenuOpensOnARowButNeverDuringALoad)
{
    ListRows();
    // The menu needs a current row, and it stays empty while SetBusy(true) holds, even with a row
    // chosen.
    EXPECT_TRUE(RightClickMenu(Grid()).isEmpty());  // no current row yet
    Grid()->SelectRow(0);
    EXPECT_EQ(RightClickMenu(Grid()), QStringList({"Save as Msg", "Save as Eml", "Save as Txt", "Save as Rtf",
                                                   "Save as PDF", "Save as Html", "Save as Mhtml"}));
    m_view->SetBusy(true);
    EXPECT_TRUE(RightClickMenu(Grid()).isEmpty());
    m_view->SetBusy(false);
    m_view->OnCommand(32885);
    EXPECT_EQ(m_view->m_nSaveFormat, 1024);
}

TEST_F(ListViewTest, FilterBarShowsMatchingRowsAndSelectionStillNamesTheGridRow)
{
    ListRows();
    // There is a filter edit for each text column but none for the icon column. The NID column has
    // an edit, but it is hidden along with its column.
    QLineEdit* subject = Grid()->FilterEdit(kColSubject);
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->placeholderText(), "<FILTER>");
    EXPECT_EQ(Grid()->FilterEdit(kColIcon), nullptr);
    EXPECT_FALSE(Grid()->FilterEdit(kColNid)->isVisible());

    subject->setText("LOST");
    ASSERT_EQ(Grid()->model()->rowCount(), 1);
    // SelectFirstRow takes the first row that passes the filter, which is Cy's, and sends that
    // row's own NID.
    m_view->SelectFirstRow();
    ASSERT_EQ(ItemMessages().size(), 1u);
    EXPECT_EQ(ItemMessages()[0].row.nid, kRows[2].nid);

    subject->clear();
    EXPECT_EQ(Grid()->model()->rowCount(), 3);
    // Rows listed while a filter is set are filtered as they arrive.
    Grid()->FilterEdit(kColFrom)->setText("b");
    AddRow({"Bea", "New", 1, 0x200084, 0x200, 0, false});
    AddRow({"Dan", "Other", 1, 0x2000A4, 0x220, 0, false});
    m_view->UpdateCaptionCount(QIcon());
    EXPECT_EQ(Grid()->model()->rowCount(), 2);
    Grid()->SelectRow(3);
    EXPECT_EQ(Grid()->GetCurrentRow(), 3);
    EXPECT_EQ(ItemMessages().back().row.nid, 0x200084u);
}
