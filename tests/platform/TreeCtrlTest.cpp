/*
 * Exercises CTreeCtrl through both its HTREEITEM handle calls and its Qt item model interface,
 * with QAbstractItemModelTester checking the model after each change. Covered are sorted and
 * positioned insertion, navigation, item state, images and expansion, subtree deletion with
 * deleted handles refused, a very deep chain, and thousands of siblings compared with a
 * std::vector kept in step.
 */
#include "platform/ControlRoles.h"
#include "platform/TreeCtrl.h"
#include "QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Lists a parent's child texts in order by following GetChildItem, then GetNextSiblingItem until a
// null handle.
QStringList ChildTexts(const CTreeCtrl& tree, HTREEITEM parent)
{
    QStringList texts;
    for (HTREEITEM h = tree.GetChildItem(parent); h; h = tree.GetNextSiblingItem(h))
        texts << tree.GetItemText(h);
    return texts;
}

} // namespace

TEST(TreeCtrl, SortedInsertIgnoresCaseAndPutsEqualTextsAfterExisting)
{
    CTreeCtrl tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    HTREEITEM root = tree.InsertItem("C:/mail/outlook.ost", 9, 9, TVI_ROOT, TVI_SORT);
    HTREEITEM first = nullptr;
    for (const char* name : {"inbox", "Sent Items", "Archive", "deleted Items", "Inbox", "Drafts"}) {
        HTREEITEM h = tree.InsertItem(name, 10, 10, root, TVI_SORT);
        if (!first)
            first = h;
    }
    // Order ignores case, and inbox, inserted first, stays ahead of the later Inbox, so an equal
    // text goes after its existing equals.
    EXPECT_EQ(ChildTexts(tree, root),
              QStringList({"Archive", "deleted Items", "Drafts", "inbox", "Inbox", "Sent Items"}));
    EXPECT_EQ(tree.GetPrevSiblingItem(tree.GetNextSiblingItem(first)), first);
    EXPECT_EQ(tree.GetItemText(tree.GetNextSiblingItem(first)), "Inbox");

    // Explicit positions go where asked; among siblings out of order, a sorted
    // insert goes before the first sibling that sorts after it.
    tree.InsertItem("zzz first", 0, 0, root, TVI_FIRST);
    tree.InsertItem("aaa last", 0, 0, root, TVI_LAST);
    // Junk goes to the front because zzz first is the first sibling that sorts after it; zzzz
    // sorts after every sibling, a space being below z, so it lands last.
    tree.InsertItem("Junk", 0, 0, root, TVI_SORT);
    tree.InsertItem("zzzz", 0, 0, root, TVI_SORT);
    EXPECT_EQ(ChildTexts(tree, root),
              QStringList({"Junk", "zzz first", "Archive", "deleted Items", "Drafts", "inbox", "Inbox",
                           "Sent Items", "aaa last", "zzzz"}));
    // The root, six sorted children and four more make 11.
    EXPECT_EQ(tree.GetCount(), 11u);
}

TEST(TreeCtrl, WalksStatesImagesAndSubtreeDeletion)
{
    CTreeCtrl tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy expanded(&tree, &CTreeCtrl::expandStateChanged);
    HTREEITEM root = tree.InsertItem("store", 9, 9);
    HTREEITEM top = tree.InsertItem("Top of Personal Folders", 10, 10, root, TVI_SORT);
    HTREEITEM contacts = tree.InsertItem("Contacts", 11, 11, top, TVI_SORT);
    HTREEITEM sub = tree.InsertItem("Friends", 11, 11, contacts, TVI_SORT);

    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_EQ(tree.GetNextItem(root, TVGN_CHILD), top);
    EXPECT_EQ(tree.GetNextItem(sub, TVGN_PARENT), contacts);
    EXPECT_EQ(tree.GetParentItem(root), nullptr);
    EXPECT_TRUE(tree.ItemHasChildren(top));
    EXPECT_FALSE(tree.ItemHasChildren(sub));
    int image = -1, selected = -1;
    ASSERT_TRUE(tree.GetItemImage(contacts, image, selected));
    EXPECT_EQ(image, 11);
    // The Image model role reports the same image index as GetItemImage.
    EXPECT_EQ(tree.data(tree.IndexOf(contacts), ControlRole::Image).toInt(), 11);

    EXPECT_TRUE(tree.SetItemState(contacts, TVIS_BOLD, TVIS_BOLD));
    EXPECT_EQ(tree.GetItemState(contacts, TVIS_BOLD), TVIS_BOLD);
    EXPECT_TRUE(tree.data(tree.IndexOf(contacts), ControlRole::Bold).toBool());
    EXPECT_TRUE(tree.Expand(top, TVE_EXPAND));
    EXPECT_TRUE(tree.Expand(top, TVE_EXPAND));  // already expanded: no second signal
    EXPECT_EQ(tree.GetItemState(top, TVIS_EXPANDED), TVIS_EXPANDED);
    EXPECT_EQ(expanded.count(), 1);

    // Deleting contacts also removes its child Friends, leaving root and top, so the count is 2.
    EXPECT_TRUE(tree.DeleteItem(contacts));
    EXPECT_FALSE(tree.IsValidItem(contacts));
    EXPECT_FALSE(tree.IsValidItem(sub));
    EXPECT_FALSE(tree.ItemHasChildren(top));
    EXPECT_EQ(tree.GetCount(), 2u);
    // A handle of a deleted item is refused, not followed.
    EXPECT_FALSE(tree.DeleteItem(sub));
    EXPECT_EQ(tree.GetItemText(sub), "");
    // Inserting under a deleted parent gives a null handle.
    EXPECT_EQ(tree.InsertItem("orphan", 0, 0, sub), nullptr);

    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST(TreeCtrl, VeryDeepChainIsFreedWithoutRecursion)
{
    CTreeCtrl tree;
    HTREEITEM parent = TVI_ROOT;
    HTREEITEM top = nullptr;
    for (int i = 0; i < 200000; ++i) {
        // Each item goes under the previous one, building a single chain 200000 levels deep.
        parent = tree.InsertItem("level", 10, 10, parent, TVI_LAST);
        if (!top)
            top = parent;
    }
    EXPECT_EQ(tree.GetItemText(tree.GetParentItem(parent)), "level");
    // Deleting the top item takes the whole chain with it.
    EXPECT_TRUE(tree.DeleteItem(top));
    EXPECT_EQ(tree.GetCount(), 0u);
}

// Thousands of siblings span many storage chunks: every way of inserting and
// removing must keep the same order, rows and neighbours as a plain list.
TEST(TreeCtrl, ManySiblingsKeepOrderRowsAndNeighboursOfAPlainList)
{
    CTreeCtrl tree;
    HTREEITEM parent = tree.InsertItem("store", 9, 9);
    std::vector<HTREEITEM> expected;
    uint32_t seed = 12345;
    // Fixed-seed generator: the comma expression advances seed, then yields its bits from 8 up
    // reduced below 100000, so every run repeats the same sequence.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
    for (int i = 0; i < 5000; ++i) {
        const uint32_t r = next();
        const QString text = QStringLiteral("Folder %1").arg(r % 3000);
        // Branches are tried in order, so an i matching several takes the first: i = 3 inserts
        // after a random sibling, i = 5 goes first, i = 7 deletes, i = 0 appends.
        if (i % 7 == 3 && !expected.empty()) {
            // After a given sibling.
            const size_t at = r % expected.size();
            expected.insert(expected.begin() + std::ptrdiff_t(at + 1),
                            tree.InsertItem(text, 0, 0, parent, expected[at]));
        } else if (i % 11 == 5) {
            expected.insert(expected.begin(), tree.InsertItem(text, 0, 0, parent, TVI_FIRST));
        } else if (i % 13 == 7 && !expected.empty()) {
            const size_t at = r % expected.size();
            ASSERT_TRUE(tree.DeleteItem(expected[at]));
            expected.erase(expected.begin() + std::ptrdiff_t(at));
        } else {
            expected.push_back(tree.InsertItem(text, 0, 0, parent, TVI_LAST));
        }
    }
    // rowCount, row numbers, index-to-handle lookup, previous-sibling links and the sibling walk
    // must each match the vector position for position.
    ASSERT_EQ(tree.rowCount(tree.IndexOf(parent)), int(expected.size()));
    const QModelIndex parentIndex = tree.IndexOf(parent);
    HTREEITEM walked = tree.GetChildItem(parent);
    for (size_t row = 0; row < expected.size(); ++row) {
        ASSERT_EQ(walked, expected[row]) << row;
        ASSERT_EQ(tree.IndexOf(expected[row]).row(), int(row));
        ASSERT_EQ(tree.ItemFromIndex(tree.index(int(row), 0, parentIndex)), expected[row]);
        ASSERT_EQ(tree.GetPrevSiblingItem(expected[row]), row > 0 ? expected[row - 1] : nullptr);
        walked = tree.GetNextSiblingItem(walked);
    }
    // The walk must end on a null handle right after the last sibling.
    EXPECT_EQ(walked, nullptr);
}

TEST(TreeCtrl, ManySortedInsertsMatchAStableSortWithoutCase)
{
    CTreeCtrl tree;
    HTREEITEM parent = tree.InsertItem("store", 9, 9);
    QStringList texts;
    uint32_t seed = 99;
    for (int i = 0; i < 6000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // 6000 inserts drawn from 2500 numbers give many duplicates, and the low bit picks the
        // case, so texts differing only in case are common.
        const uint32_t n = (seed >> 8) % 2500;
        // Equal texts in differing case must stay in insertion order.
        texts << ((seed & 1) ? QStringLiteral("folder %1").arg(n) : QStringLiteral("Folder %1").arg(n));
        tree.InsertItem(texts.back(), 0, 0, parent, TVI_SORT);
    }
    // A stable sort on case-folded text keeps equal keys in insertion order, the same rule the
    // tree follows for equal texts.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return a.toCaseFolded() < b.toCaseFolded(); });
    EXPECT_EQ(ChildTexts(tree, parent), texts);
}
