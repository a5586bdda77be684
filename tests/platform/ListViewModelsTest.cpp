/*
 * Tests two list models under QAbstractItemModelTester. CContactCardGrid lays cards out row by
 * row, kColumnCount to a row, keeps its current row and column at the next free slot, and shortens
 * long card text for display. CPlannerCtrl keeps appointments as model rows in the order added.
 */
#include "platform/ContactCardGrid.h"
#include "platform/PlannerCtrl.h"

#include <QAbstractItemModelTester>
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Counts each row's cards by asking HasCard for every column, giving one number per row.
std::vector<int> CardsPerRow(const CContactCardGrid& grid)
{
    std::vector<int> counts;
    for (size_t r = 0; r < grid.GetRowCount(); ++r) {
        int n = 0;
        for (int c = 0; c < CContactCardGrid::kColumnCount; ++c)
            n += grid.HasCard(r, c) ? 1 : 0;
        counts.push_back(n);
    }
    return counts;
}

} // namespace

TEST(ContactCardGrid, CardsFillRowsOfThreeAndAFullRowIsFollowedByAnEmptyOne)
{
    CContactCardGrid grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(grid.GetCurrentRow(), -1);
    // Each case gives the card count, the cards per row and the expected current column. Three
    // cards fill row 0 and open an empty row 1 with the cursor at its column 0; seven leave one
    // card in row 2 and the cursor at column 1.
    struct Case { int cards; std::vector<int> rows; int column; } cases[] = {
        {1, {1}, 1}, {3, {3, 0}, 0}, {6, {3, 3, 0}, 0}, {7, {3, 3, 1}, 1},
    };
    for (const Case& c : cases) {
        grid.RemoveAll();
        for (int i = 0; i < c.cards; ++i)
            grid.AddCard(QString("Name : Contact %1").arg(i));
        EXPECT_EQ(CardsPerRow(grid), c.rows) << c.cards << " cards";
        EXPECT_EQ(grid.GetCardCount(), c.cards);
        EXPECT_EQ(grid.GetCurrentRow(), int(c.rows.size()) - 1);
        EXPECT_EQ(grid.GetCurrentColumn(), c.column);
    }
    EXPECT_EQ(grid.GetCardText(2, 0), "Name : Contact 6");
    // Cards fill rows left to right, so card 5 sits at row 1, column 2 (5 = 3 × 1 + 2).
    EXPECT_EQ(grid.data(grid.index(1, 2)).toString(), "Name : Contact 5");
    grid.RemoveAll();
    EXPECT_EQ(grid.GetRowCount(), 0u);
    EXPECT_EQ(grid.GetCardCount(), 0);
    EXPECT_EQ(grid.GetCurrentColumn(), 0);
}

// A card is drawn a few lines deep and its tip measures it whole: a field of
// a megabyte, or a list of 200,000 members, reaches the card as the start of
// its line, or as the card's first lines, each cut with the mark that more
// follows; a card of a usual size stays as it is.
TEST(ContactCardGrid, CardsKeepTheStartOfALongLineAndOfManyLines)
{
    const QString head = QStringLiteral("FILE UNDER : Ann\r\n");
    const QString note = QStringLiteral("NOTES : ") + QString(1'000'000, QLatin1Char('x'));
    QString members = head;
    for (int i = 0; i < 200'000; ++i)
        members += QStringLiteral(" MEMBER : Reader %1 TYPE : SMTP EMAIL ID : reader%1@example.com\r\n").arg(i);
    const QString usual = head + QStringLiteral("EMAIL : ann@example.com\r\n");
    CContactCardGrid grid;
    grid.AddCard(usual);
    grid.AddCard(head + note + QStringLiteral("\r\nEMAIL : ann@example.com\r\n"));
    grid.AddCard(members);

    EXPECT_EQ(grid.GetCardText(0, 0), usual);
    // The note's line is cut to kShownLineLength characters plus kMoreMark, and the cut line ends
    // in a bare newline. The lines before and after it are unchanged.
    EXPECT_EQ(grid.GetCardText(0, 1),
              head + note.left(kShownLineLength) + kMoreMark + QStringLiteral("\nEMAIL : ann@example.com\r\n"));
    const QString shownMembers = grid.data(grid.index(0, 2)).toString();
    // The shown list is at least kShownCardLength long and at most that plus one line's length and
    // two characters.
    EXPECT_LE(shownMembers.size(), CContactCardGrid::kShownCardLength + kShownLineLength + 2);
    EXPECT_GE(shownMembers.size(), CContactCardGrid::kShownCardLength);
    EXPECT_TRUE(shownMembers.endsWith(QStringLiteral("\n") + kMoreMark));
    // With its last character dropped, the shown text is a prefix of the full list, so the kept
    // lines are copied unaltered.
    EXPECT_TRUE(members.startsWith(shownMembers.chopped(1)));
}

TEST(PlannerCtrl, KeepsAppointmentsInTheOrderAdded)
{
    CPlannerCtrl planner;
    QAbstractItemModelTester tester(&planner, QAbstractItemModelTester::FailureReportingMode::Fatal);
    planner.AddAppointment({COleDateTime(2024, 3, 1, 9, 0, 0), COleDateTime(2024, 3, 1, 10, 30, 0),
                            "Standup", 10, false});
    planner.AddAppointment({COleDateTime(2024, 3, 2, 9, 0, 0), COleDateTime(2024, 3, 2, 9, 15, 0),
                            "Review", 7010, false});
    ASSERT_EQ(planner.GetAppointmentCount(), 2u);
    EXPECT_EQ(planner.GetAppointment(1)->description, "Review");
    EXPECT_EQ(planner.GetAppointment(0)->end.GetMinute(), 30);
    // The number given in the appointment is read back through BackColorRole.
    EXPECT_EQ(planner.data(planner.index(1), CPlannerCtrl::BackColorRole).toUInt(), 7010u);
    EXPECT_EQ(planner.GetAppointment(2), nullptr);
    planner.RemoveAllAppointments();
    EXPECT_EQ(planner.rowCount(), 0);
}
