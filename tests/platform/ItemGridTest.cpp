/*
 * Exercises CItemGrid as a Qt item model under QAbstractItemModelTester. Rows are built with
 * CreateRow, added as pending, and announced to views in batches, either when AddRow is asked to
 * or at Flush. Cells hold text, images, colors and payload values, read back through custom roles.
 * Removal works on both announced and pending rows.
 */
#include "platform/ControlRoles.h"
#include "platform/ItemGrid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

CItemGrid& WithListColumns(CItemGrid& grid)
{
    // Seven columns; the last two have width 0, which headerData reports back.
    const struct { const char* caption; int width; } columns[] = {
        {"Importance", 20}, {"Icon", 20}, {"Attachment", 20}, {"From", 150}, {"Subject", 200},
        {"Message Id", 0}, {"row position in msg table", 0},
    };
    for (const auto& c : columns)
        grid.InsertColumn(c.caption, c.width);
    return grid;
}

} // namespace

TEST(ItemGrid, RowsReachTheViewInBatchesAndKeepHiddenIds)
{
    CItemGrid grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    WithListColumns(grid);
    QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);

    for (int i = 0; i < 65; ++i) {
        CItemGridRow row = grid.CreateRow();
        row.SetText(3, QString("sender %1").arg(i));
        row.SetImage(1, i % 2);
        row.SetPayload(6, 0x1000000000000000ull + uint64_t(i));
        // Colors columns 3 and 4. Column 5 keeps kDefaultColor, as the TextColor role checks show.
        row.SetTextColor(3, 4, RGB(255, 0, 0));
        // A true flag announces every pending row, this one included. Flags at rows 0, 30 and 60
        // give three rowsInserted signals and 61 visible rows, leaving rows 61 to 64 pending until
        // Flush.
        grid.AddRow(std::move(row), i % 30 == 0);
    }
    EXPECT_EQ(grid.GetRowCount(), 65u);
    EXPECT_EQ(grid.rowCount(), 61);  // rows 61 to 64 not announced yet
    EXPECT_EQ(inserted.count(), 3);
    grid.Flush();
    EXPECT_EQ(grid.rowCount(), 65);
    EXPECT_EQ(inserted.count(), 4);

    const CItemGridRow* row = grid.GetRow(64);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetText(3), "sender 64");
    // Row 64's payload is the base plus 64, which is 0x40.
    EXPECT_EQ(row->GetPayload(6), 0x1000000000000040ull);
    EXPECT_EQ(row->GetPayload(5), 0u);  // read without a type test
    const QModelIndex hidden = grid.index(64, 6);
    EXPECT_FALSE(grid.data(hidden).isValid());  // a payload cell draws nothing
    EXPECT_EQ(grid.data(hidden, ControlRole::Payload).toULongLong(), 0x1000000000000040ull);
    EXPECT_EQ(grid.data(grid.index(64, 4), ControlRole::TextColor).toUInt(), RGB(255, 0, 0));
    EXPECT_EQ(grid.data(grid.index(64, 5), ControlRole::TextColor).toUInt(), kDefaultColor);
    EXPECT_EQ(grid.headerData(6, Qt::Horizontal, ControlRole::ColumnWidth).toInt(), 0);
    EXPECT_EQ(grid.headerData(3, Qt::Horizontal).toString(), "From");

    // Out-of-range cells and rows are ignored, not written.
    CItemGridRow extra = grid.CreateRow();
    extra.SetText(99, "nowhere");
    EXPECT_EQ(extra.GetText(99), "");
    EXPECT_EQ(grid.GetRow(1000), nullptr);
}

TEST(ItemGrid, RemovingAnnouncedAndPendingRows)
{
    CItemGrid grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    WithListColumns(grid);
    for (int i = 0; i < 5; ++i) {
        CItemGridRow row = grid.CreateRow();
        row.SetText(4, QString::number(i));
        grid.AddRow(std::move(row), i == 2);
    }
    // With the flag on row 2, rows 0 to 2 are announced and rows 3 and 4 are pending. After
    // removing one of each, two rows stay visible, and Flush brings the total to three, with texts
    // 0, 2 and 3.
    EXPECT_TRUE(grid.RemoveRow(4));  // pending
    EXPECT_TRUE(grid.RemoveRow(1));  // announced
    EXPECT_FALSE(grid.RemoveRow(10));
    EXPECT_EQ(grid.rowCount(), 2);
    grid.Flush();
    ASSERT_EQ(grid.GetRowCount(), 3u);
    EXPECT_EQ(grid.GetRow(2)->GetText(4), "3");
    CItemGridRow changed = grid.CreateRow();
    changed.SetBold(true);
    EXPECT_TRUE(grid.ReplaceRow(0, std::move(changed)));
    EXPECT_TRUE(grid.data(grid.index(0, 0), ControlRole::Bold).toBool());
    // RemoveAll clears rows only; the seven columns stay.
    grid.RemoveAll();
    EXPECT_EQ(grid.GetRowCount(), 0u);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.GetColumnCount(), 7u);
}
