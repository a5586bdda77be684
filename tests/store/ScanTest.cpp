// Scan step 1 on synthetic stores: the folder tree's shape, order, icons,
// bold items and expansion; the rows the walk leaves out; cycles and very
// deep chains; progress texts; a stop request; the lost-folder reader; the
// invalid-file flag.
#include "SyntheticStores.h"

#include <gtest/gtest.h>

#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "platform/TreeCtrl.h"
#include "store/FolderIcon.h"

#include <QFile>
#include <limits>

namespace {

// Builds small stores in memory, scans them into a tree control, and reads back the folder table,
// each item's text, bold state, image and expansion, and the texts and progress the scan writes.
// Prepare opens an image and wires the store's root item, text controls and progress bar before
// the scan. The controls live in ScannedStore so that the store's pointers to them stay valid.
// Other tests drive the cancel callback, the lost-folder reader through a fixed copy finder, and
// the icon lookup by container class.
constexpr uint32_t kTopNid = 0x8022;
constexpr uint32_t kDeletedNid = 0x8062;
constexpr uint16_t kPropContentCount = 0x3602;
constexpr uint16_t kPropContainerClass = 0x3613;

// Makes a distinct folder NID for each index: index 1 gives (0x1001 << 5) | 2 = 0x20022.
uint32_t FolderNid(uint32_t index)
{
    return ((0x1000 + index) << 5) | 2;
}

// A zero count or an empty class leaves that property out entirely, which the lost-folder reader
// test relies on.
CNodeContent Folder(const QString& name, const QString& containerClass, uint32_t count, bool ansi)
{
    CNodeContent folder;
    folder.SetString(kPropDisplayName, name, ansi);
    if (count != 0)
        folder.SetInt32(kPropContentCount, count);
    if (!containerClass.isEmpty())
        folder.SetString(kPropContainerClass, containerClass, ansi);
    return folder;
}

// The controls are on the heap so their addresses stay fixed when Prepare returns the struct by
// value, since the store keeps raw pointers to them.
struct ScannedStore
{
    OpenedStore opened;
    std::unique_ptr<CTreeCtrl> tree = std::make_unique<CTreeCtrl>();
    std::unique_ptr<CStaticText> step = std::make_unique<CStaticText>();
    std::unique_ptr<CStaticText> info = std::make_unique<CStaticText>();
    std::unique_ptr<CStaticText> detail = std::make_unique<CStaticText>();
    std::unique_ptr<CProgressCtrl> progress = std::make_unique<CProgressCtrl>();
    COstStore& Store() { return *opened.store; }
};

// Must run before Scan: the store needs a root item to hang folders under, and text and progress
// controls to write to.
ScannedStore Prepare(const CStoreImage& image)
{
    ScannedStore scanned;
    scanned.opened = OpenImage(image);
    COstStore& store = scanned.Store();
    store.m_hRootItem = scanned.tree->InsertItem(QStringLiteral("store"), 0, 0);
    store.m_pStepText = scanned.step.get();
    store.m_pInfoText = scanned.info.get();
    store.m_pDetailText = scanned.detail.get();
    store.m_pProgress = scanned.progress.get();
    return scanned;
}

// The item's children as "text" or "text*" for a bold item, in tree order.
QStringList ChildTexts(const CTreeCtrl& tree, HTREEITEM item)
{
    QStringList texts;
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        texts.append(tree.GetItemText(child) + (tree.GetItemState(child, TVIS_BOLD) ? "*" : ""));
    return texts;
}

// Returns the first child with exactly that text, or null.
HTREEITEM ChildNamed(const CTreeCtrl& tree, HTREEITEM item, const QString& text)
{
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        if (tree.GetItemText(child) == text)
            return child;
    return nullptr;
}

// Fails the check when the normal and selected images differ, then returns the normal one.
int ImageOf(const CTreeCtrl& tree, HTREEITEM item)
{
    int image = -1;
    int selected = -1;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, selected);
    return image;
}

// Runs on each store layout that the builder offers.
class ScanLayoutTest : public ::testing::TestWithParam<StoreLayout>
{
};

// A store shaped like Outlook's: the unnamed root 0x122, the top of the
// store below it, and folders with twins, a self-parented folder and a cycle.
TEST_P(ScanLayoutTest, TreeHasRootsChildrenOrderIconsAndBold)
{
    CStoreBuilderOptions options;
    options.layout = GetParam();
    CStoreBuilder builder(options);
    // Strings are written in the layout's encoding.
    const bool ansi = builder.IsAnsi();
    builder.AddNode(kRootFolderNid, kRootFolderNid, Folder(QString(), QString(), 0, ansi));
    builder.AddNode(kTopNid, kRootFolderNid, Folder(QStringLiteral("Top of Personal Folders"), QString(), 0, ansi));
    builder.AddNode(kDeletedNid, kTopNid, Folder(QStringLiteral("Deleted Items"), QStringLiteral("IPF.Note"), 0, ansi));
    builder.AddNode(FolderNid(1), kTopNid, Folder(QStringLiteral("inbox"), QStringLiteral("ipf.note"), 3, ansi));
    builder.AddNode(FolderNid(2), kTopNid,
                    Folder(QStringLiteral("Contacts"), QStringLiteral("IPF.Contact.MOC.QuickContacts"), 0, ansi));
    // Two folders named Twin sit under inbox; the one with a count of 1 shows bold and comes
    // first.
    builder.AddNode(FolderNid(3), FolderNid(1), Folder(QStringLiteral("Twin"), QStringLiteral("IPF.Task"), 1, ansi));
    builder.AddNode(FolderNid(4), FolderNid(1), Folder(QStringLiteral("Twin"), QStringLiteral("IPF.StickyNote"), 0, ansi));
    builder.AddNode(FolderNid(5), kTopNid, Folder(QStringLiteral("Calendar"), QStringLiteral("IPF.Appointment"), 0, ansi));
    builder.AddNode(FolderNid(6), kTopNid, Folder(QStringLiteral("Journal"), QStringLiteral("IPF.Journal"), 0, ansi));
    // Folder 7 is its own parent, folder 8 hangs from it, and folders 9 and 10 are each other's
    // parents, so none of them reaches the top.
    builder.AddNode(FolderNid(7), FolderNid(7), Folder(QStringLiteral("Self"), QString(), 0, ansi));
    builder.AddNode(FolderNid(8), FolderNid(7), Folder(QStringLiteral("Under self"), QString(), 0, ansi));
    builder.AddNode(FolderNid(9), FolderNid(10), Folder(QStringLiteral("Cycle A"), QString(), 0, ansi));
    builder.AddNode(FolderNid(10), FolderNid(9), Folder(QStringLiteral("Cycle B"), QString(), 0, ansi));
    ScannedStore scanned = Prepare(builder.Build());
    COstStore& store = scanned.Store();
    const CTreeCtrl& tree = *scanned.tree;
    store.Scan(scanned.tree.get(), false, QString());

    // The unnamed root makes no row, so the top of the store is a root row.
    EXPECT_EQ(store.m_folders.m_nids.GetCount(), 12u);
    EXPECT_EQ(ChildTexts(tree, store.m_hRootItem), QStringList{QStringLiteral("Top of Personal Folders")});
    const HTREEITEM top = tree.GetChildItem(store.m_hRootItem);
    // Children are sorted ignoring case, and inbox is bold for its count of 3.
    EXPECT_EQ(ChildTexts(tree, top), (QStringList{"Calendar", "Contacts", "Deleted Items", "inbox*", "Journal"}));
    const HTREEITEM inbox = ChildNamed(tree, top, QStringLiteral("inbox"));
    EXPECT_EQ(ChildTexts(tree, inbox), (QStringList{"Twin*", "Twin"}));
    EXPECT_EQ(ImageOf(tree, top), kFolderImageMail);
    EXPECT_EQ(ImageOf(tree, inbox), kFolderImageMail);
    EXPECT_EQ(ImageOf(tree, ChildNamed(tree, top, QStringLiteral("Contacts"))), kFolderImageContacts);
    EXPECT_EQ(ImageOf(tree, ChildNamed(tree, top, QStringLiteral("Calendar"))), kFolderImageCalendar);
    EXPECT_EQ(ImageOf(tree, ChildNamed(tree, top, QStringLiteral("Journal"))), kFolderImageJournal);
    EXPECT_EQ(ImageOf(tree, tree.GetChildItem(inbox)), kFolderImageTasks);
    EXPECT_EQ(ImageOf(tree, tree.GetNextSiblingItem(tree.GetChildItem(inbox))), kFolderImageNotes);

    // A self-parented folder, what lies below it and a cycle never reach a root.
    EXPECT_EQ(tree.GetCount(), 1u + 8u);
    for (uint32_t index : {7u, 8u, 9u, 10u}) {
        const long long row = store.m_folders.m_nids.Find(FolderNid(index));
        ASSERT_GE(row, 0);
        // Rows that never go into the tree keep TVI_ROOT as their item.
        EXPECT_EQ(store.m_folders.m_treeItems.GetAt(row), TVI_ROOT);
    }
    EXPECT_EQ(store.m_folders.m_treeItems.GetAt(store.m_folders.m_nids.Find(FolderNid(1))), inbox);

    // The top of the store and everything above it are expanded; so is every
    // item that received a child.
    EXPECT_EQ(store.m_expandItems.GetCount(), 1u);
    EXPECT_TRUE(tree.GetItemState(store.m_hRootItem, TVIS_EXPANDED));
    EXPECT_TRUE(tree.GetItemState(top, TVIS_EXPANDED));
    EXPECT_TRUE(tree.GetItemState(inbox, TVIS_EXPANDED));
    EXPECT_EQ(store.m_bInvalidFile, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScanLayoutTest,
                         ::testing::Values(StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K),
                         [](const auto& info) {
                             // The 4K-page Unicode layout is named FourK.
                             return info.param == StoreLayout::Ansi      ? std::string("Ansi")
                                    : info.param == StoreLayout::Unicode ? std::string("Unicode")
                                                                         : std::string("FourK");
                         });

TEST(ScanTest, MissingTopOfStoreAndDeletedItemsAreAdded)
{
    CStoreBuilder builder({});
    // Only Inbox exists, filed under the top NID, which is never added.
    builder.AddNode(FolderNid(1), kTopNid, Folder(QStringLiteral("Inbox"), QString(), 0, false));
    ScannedStore scanned = Prepare(builder.Build());
    COstStore& store = scanned.Store();
    store.Scan(scanned.tree.get(), false, QString());
    const CTreeCtrl& tree = *scanned.tree;
    // The scan adds a top of the store named IPM_SUBTREE with a Deleted Items below it.
    ASSERT_EQ(ChildTexts(tree, store.m_hRootItem), QStringList{QStringLiteral("IPM_SUBTREE")});
    const HTREEITEM top = tree.GetChildItem(store.m_hRootItem);
    EXPECT_EQ(ChildTexts(tree, top), (QStringList{"Deleted Items", "Inbox"}));
    EXPECT_EQ(store.m_expandItems.GetCount(), 1u);
    // In the table, the row at index 1 hangs from 0 and the row at index 2 from the top NID.
    EXPECT_EQ(store.m_folders.m_parentNids.GetAt(1), 0);
    EXPECT_EQ(store.m_folders.m_parentNids.GetAt(2), kTopNid);
}

TEST(ScanTest, StoreWithoutFoldersGetsNoRowsAndNoBranch)
{
    CStoreBuilder builder({});
    CNodeContent message;
    message.SetString(0x0037, QStringLiteral("Subject"), false);
    // Parent 0: a message under a missing folder would get an orphan folder
    // from the recovery steps.
    builder.AddNode(0x200024, 0, message);
    ScannedStore scanned = Prepare(builder.Build());
    scanned.Store().Scan(scanned.tree.get(), false, QString());
    // There are no folder rows at all, and no item under the store's root.
    EXPECT_TRUE(scanned.Store().m_folders.m_nids.IsEmpty());
    EXPECT_FALSE(scanned.tree->ItemHasChildren(scanned.Store().m_hRootItem));
    // An empty branch, but the file is a store.
    EXPECT_EQ(scanned.Store().m_bInvalidFile, 0);
}

// Rows as a snapshot or recovery would leave them: two rows share a NID, so
// the second one's children include its own ancestor.
TEST(ScanTest, FolderThatIsItsOwnAncestorIsInsertedOnce)
{
    CStoreBuilder builder({});
    ScannedStore scanned = Prepare(builder.Build());
    COstStore& store = scanned.Store();
    // Sets up what a snapshot load would leave: the tree pointer and the snapshot mark, then rows
    // appended to every column in step.
    store.m_pTree = scanned.tree.get();
    store.m_bFromSnapshot = true;
    const auto add = [&store](const char* name, int64_t nid, int64_t parent) {
        store.m_folders.m_names.AddTail(QString::fromLatin1(name));
        store.m_folders.m_classes.AddTail(QString());
        store.m_folders.m_nids.AddTail(nid);
        store.m_folders.m_parentNids.AddTail(parent);
        store.m_folders.m_contentCounts.AddTail(0);
        store.m_folders.m_treeItems.AddTail(TVI_ROOT);
    };
    add("Top", kTopNid, 0);
    add("Deleted Items", kDeletedNid, kTopNid);
    add("Child", FolderNid(1), kTopNid);
    // Loop reuses the top's NID under Child, so walking down from the top meets the top again
    // through Loop.
    add("Loop", kTopNid, FolderNid(1));
    // The NID lists passed are the store's own, which are empty here because the image has no
    // nodes.
    store.BuildFolderTree(store.m_folderNids, store.m_folderBidData, store.m_folderBidSub, store.m_folderParentNids);
    const CTreeCtrl& tree = *scanned.tree;
    // The five items are the store's item, Top, Deleted Items, Child and Loop: Loop is inserted,
    // but the top is not inserted again below it.
    EXPECT_EQ(tree.GetCount(), 5u);
    const HTREEITEM top = tree.GetChildItem(store.m_hRootItem);
    EXPECT_EQ(ChildTexts(tree, top), (QStringList{"Child", "Deleted Items"}));
    EXPECT_EQ(ChildTexts(tree, ChildNamed(tree, top, QStringLiteral("Child"))), QStringList{"Loop"});
}

// A chain of folders each filed under the one before. Closed into a ring it
// reaches no root; open, it is one branch as deep as the chain.
struct ChainCase
{
    const char* name;
    uint32_t length;
    bool cyclic;
};

// A ring of 1000 folders and an open chain of 100000.
const ChainCase kChains[] = {{"Ring", 1000, true}, {"Chain100000", 100000, false}};

class ScanChainTest : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P(ScanChainTest, ScansWithoutRecursion)
{
    const ChainCase& chain = GetParam();
    CStoreBuilder builder({});
    for (uint32_t i = 0; i < chain.length; ++i) {
        // Folder i hangs from folder i-1; folder 0 hangs from the last folder in the ring, or from
        // the top in the chain.
        const uint32_t parent = i == 0 ? (chain.cyclic ? FolderNid(chain.length - 1) : kTopNid) : FolderNid(i - 1);
        // A content count of i % 2 makes every second folder bold.
        builder.AddNode(FolderNid(i), parent, Folder(QStringLiteral("F%1").arg(i), QString(), i % 2, false));
    }
    if (!chain.cyclic)
        builder.AddNode(kTopNid, kRootFolderNid, Folder(QStringLiteral("Top of Outlook data file"), QString(), 0, false));
    ScannedStore scanned = Prepare(builder.Build());
    COstStore& store = scanned.Store();
    store.Scan(scanned.tree.get(), false, QString());
    const CTreeCtrl& tree = *scanned.tree;
    // The added IPM_SUBTREE and Deleted Items (the ring), or the top folder
    // and the added Deleted Items (the chain), plus the store's item.
    const size_t inserted = chain.cyclic ? 0 : chain.length;
    EXPECT_EQ(tree.GetCount(), 1u + 2u + inserted);
    if (chain.cyclic) {
        // In the ring no folder is inserted, and every row's item is either TVI_ROOT or an item
        // the tree still holds.
        for (const HTREEITEM item : store.m_folders.m_treeItems)
            EXPECT_TRUE(item == TVI_ROOT || tree.IsValidItem(item));
        return;
    }
    // The last folder hangs below all the others and the top folder.
    const long long last = store.m_folders.m_nids.Find(FolderNid(chain.length - 1));
    ASSERT_GE(last, 0);
    size_t depth = 0;
    // Counts the steps from the last folder up to the store's item, failing on a null parent
    // before that.
    for (HTREEITEM item = store.m_folders.m_treeItems.GetAt(last); item != store.m_hRootItem;
         item = tree.GetParentItem(item)) {
        ASSERT_NE(item, nullptr);
        ++depth;
    }
    // The depth is all chain folders plus the top: 100000 + 1.
    EXPECT_EQ(depth, chain.length + 1);
}

INSTANTIATE_TEST_SUITE_P(Chains, ScanChainTest, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts cancel polls and sets the poll at which to start answering stop.
struct CancelProbe
{
    int polls = 0;
    int stopAt = 0;
    int pollsAfterStop = 0;
};

// Cancel callback: answers 0 until the stopAt-th poll and 1 from then on, counting the polls made
// after the first stop answer.
uint8_t StopAfter(void* data)
{
    auto* probe = static_cast<CancelProbe*>(data);
    ++probe->polls;
    if (probe->polls < probe->stopAt)
        return 0;
    if (probe->polls > probe->stopAt)
        ++probe->pollsAfterStop;
    // Only the low byte of the answer counts.
    return 1;
}

// Holds the top and Deleted Items plus count folders. The first ten sit under the top and each
// later folder under folder i % 10, so folder 23 goes under F3.
CStoreImage ManyFolders(uint32_t count)
{
    CStoreBuilder builder({});
    builder.AddNode(kTopNid, kRootFolderNid, Folder(QStringLiteral("IPM_SUBTREE"), QString(), 0, false));
    builder.AddNode(kDeletedNid, kTopNid, Folder(QStringLiteral("Deleted Items"), QString(), 0, false));
    for (uint32_t i = 0; i < count; ++i)
        builder.AddNode(FolderNid(i), i < 10 ? kTopNid : FolderNid(i % 10), Folder(QStringLiteral("F%1").arg(i), QString(), 0, false));
    return builder.Build();
}

TEST(ScanTest, WalkShowsPleaseWaitAndPageProgress)
{
    ScannedStore scanned = Prepare(ManyFolders(200));
    QStringList steps;
    QStringList infos;
    QList<int> positions;
    // Infos and positions of step 1 only; the raw search and the recovery
    // steps that follow write their own.
    bool stepOne = true;
    QObject::connect(scanned.step.get(), &CStaticText::textChanged, [&](const QString& t) {
        // stepOne turns false for good once Step 2 of 6 shows. Later step texts are kept only when
        // empty, so the final clearing is still seen.
        stepOne = stepOne && t != QStringLiteral("Step 2 of 6");
        if (stepOne || t.isEmpty())
            steps.append(t);
    });
    QObject::connect(scanned.info.get(), &CStaticText::textChanged, [&](const QString& t) {
        if (stepOne)
            infos.append(t);
    });
    QObject::connect(scanned.progress.get(), &CProgressCtrl::posChanged, [&](int pos) {
        if (stepOne)
            positions.append(pos);
    });
    // Text left in the detail control before the scan must be cleared by it.
    scanned.detail->SetWindowText(QStringLiteral("left over"));
    scanned.Store().Scan(scanned.tree.get(), false, QString());

    EXPECT_EQ(steps.front(), QStringLiteral("Step 1 of 6..."));
    EXPECT_EQ(steps.back(), QString());
    EXPECT_EQ(scanned.detail->GetWindowText(), QString());
    ASSERT_FALSE(infos.isEmpty());
    EXPECT_EQ(infos.front(), QStringLiteral("Please wait..."));
    // Then the name of each folder as it goes into the tree; the last stays.
    EXPECT_EQ(infos.size(), 1 + 202);
    // One position per leaf page after the first: 100 * k / pages.
    ASSERT_GE(positions.size(), 5);
    // pages is one more than the positions seen; with 5 positions, pages is 6 and the positions
    // must read 16, 33, 50, 66 and 83.
    const int pages = static_cast<int>(positions.size()) + 1;
    for (int k = 1; k < pages; ++k)
        EXPECT_EQ(positions[k - 1], 100 * k / pages);
}

TEST(ScanTest, StopRequestEndsStepOneAtTheNextPoll)
{
    // This first scan never stops, and it counts how many polls a whole scan makes.
    const CStoreImage image = ManyFolders(300);
    ScannedStore whole = Prepare(image);
    CancelProbe counter;
    counter.stopAt = std::numeric_limits<int>::max();
    whole.Store().SetCancelCallback(&StopAfter, &counter);
    whole.Store().Scan(whole.tree.get(), false, QString());
    // 302 rows and 303 items: the 300 folders, the top and Deleted Items, plus the store's item.
    ASSERT_EQ(whole.Store().m_folders.m_nids.GetCount(), 302u);
    ASSERT_EQ(whole.tree->GetCount(), 303u);
    const int polls = counter.polls;

    // Stops in the walk, in reading the folders and in the insertion.
    for (int stopAt : {1, 5, polls / 4, polls / 2, polls * 3 / 4, polls - 2}) {
        SCOPED_TRACE(stopAt);
        ScannedStore scanned = Prepare(image);
        COstStore& store = scanned.Store();
        CancelProbe probe;
        probe.stopAt = stopAt;
        store.SetCancelCallback(&StopAfter, &probe);
        store.Scan(scanned.tree.get(), false, QString());
        // After the first stop answer, at most 8 more polls follow.
        EXPECT_LE(probe.pollsAfterStop, 8);
        EXPECT_EQ(scanned.step->GetWindowText(), QString());
        const size_t rows = store.m_folders.m_nids.GetCount();
        // A stopped scan leaves the table or the tree short of the whole result.
        EXPECT_TRUE(rows < 302u || scanned.tree->GetCount() < 303u) << rows;
        if (stopAt == 1) {
            // Stopping at the first poll leaves no rows.
            EXPECT_EQ(rows, 0u);
        }
    }
}

// A block's id with its offset and size in the file.
struct FolderBlock
{
    uint64_t bid = 0;
    int64_t ib = 0;
    int64_t cb = 0;
};

// Looks the block up in the store's block tree from its root, with a fresh visited list for each
// call.
FolderBlock BlockOf(COstStore& store, uint64_t bid)
{
    FolderBlock block;
    block.bid = bid;
    CInt64List visited;
    EXPECT_TRUE(store.FindBbtEntry(store.m_ibBbtRoot, bid, block.ib, block.cb, visited));
    return block;
}

// Raw block finder with a fixed list of copies: FindBlock finds nothing, and FindBlockCopies
// returns the listed copies of a block id in list order.
class FixedCopies : public CRawBlockFinder
{
public:
    bool FindBlock(uint64_t, CBlockRef&) const override { return false; }
    void FindBlockCopies(uint64_t bid, CInt64List& ibs, CInt64List& cbs) const override
    {
        for (const FolderBlock& copy : copies) {
            if (copy.bid == bid) {
                ibs.AddTail(copy.ib);
                cbs.AddTail(copy.cb);
            }
        }
    }
    std::vector<FolderBlock> copies;
};

TEST(ScanTest, LostFolderReaderNamesFoldersFromBlockCopies)
{
    CStoreBuilder builder({});
    // AddNode returns the block id of the node's data, which BlockOf then finds in the block tree.
    const uint64_t tasks = builder.AddNode(FolderNid(1), kTopNid, Folder(QStringLiteral("Tasks"), QStringLiteral("IPF.Task"), 2, false));
    const uint64_t plain = builder.AddNode(FolderNid(2), kTopNid, Folder(QStringLiteral("Plain"), QString(), 0, false));
    OpenedStore opened = OpenImage(builder.Build());
    COstStore& store = *opened.store;
    const FolderBlock tasksBlock = BlockOf(store, tasks);
    const FolderBlock plainBlock = BlockOf(store, plain);

    // Preset values show which outputs the reader overwrites.
    QString containerClass = QStringLiteral("IPF.Kept");
    uint32_t count = 7;
    EXPECT_EQ(store.ReadFolderAt(tasks, tasksBlock.ib, tasksBlock.cb, containerClass, count), QStringLiteral("Tasks"));
    EXPECT_EQ(containerClass, QStringLiteral("IPF.Task"));
    EXPECT_EQ(count, 2u);
    containerClass = QStringLiteral("IPF.Kept");
    EXPECT_EQ(store.ReadFolderAt(plain, plainBlock.ib, plainBlock.cb, containerClass, count), QStringLiteral("Plain"));
    // Plain has no container class, so the preset class stays, while its missing count comes back
    // as 0.
    EXPECT_EQ(containerClass, QStringLiteral("IPF.Kept"));
    EXPECT_EQ(count, 0u);
    // Too large a block, or one at or past the end of the file, is not read.
    EXPECT_EQ(store.ReadFolderAt(tasks, tasksBlock.ib, 65537, containerClass, count), QString());
    const auto fileSize = static_cast<int64_t>(QFile(opened.path).size());
    EXPECT_EQ(store.ReadFolderAt(tasks, fileSize, tasksBlock.cb, containerClass, count), QString());

    // Without a raw search there are no copies.
    EXPECT_EQ(store.ReadFolderFromCopies(tasks, containerClass, count), QString());
    FixedCopies copies;
    // The first copy is a 64-byte span just before Plain's block, which does not read as Tasks;
    // the second is the real block.
    copies.copies = {{tasks, plainBlock.ib - 64, 64}, {tasks, tasksBlock.ib, tasksBlock.cb}};
    store.m_pRawBlocks = &copies;
    containerClass.clear();
    EXPECT_EQ(store.ReadFolderFromCopies(tasks, containerClass, count), QStringLiteral("Tasks"));
    EXPECT_EQ(containerClass, QStringLiteral("IPF.Task"));
    // Both copies are recorded as seen.
    EXPECT_EQ(store.m_rawBidsSeen.GetCount(), 2u);
    // Each copy is tried once until a folder load empties the seen list.
    EXPECT_EQ(store.ReadFolderFromCopies(tasks, containerClass, count), QString());
    EXPECT_EQ(count, 0u);
    store.m_rawBidsSeen.RemoveAll();
    EXPECT_EQ(store.ReadFolderFromCopies(tasks, containerClass, count), QStringLiteral("Tasks"));
    // The finder is a local, so the pointer is cleared to keep the store from holding it once the
    // test ends.
    store.m_pRawBlocks = nullptr;
}

TEST(ScanTest, InvalidFileNeedsNoMagicAndNoFolder)
{
    CStoreBuilder builder({});
    builder.AddNode(FolderNid(1), kTopNid, Folder(QStringLiteral("Inbox"), QString(), 0, false));
    CStoreImage image = builder.Build();
    // Zeroing the first four bytes, the magic, still scans as a store because its folders read.
    std::fill(image.bytes.begin(), image.bytes.begin() + 4, 0);
    ScannedStore damaged = Prepare(image);
    damaged.Store().Scan(damaged.tree.get(), false, QString());
    EXPECT_EQ(damaged.Store().m_bInvalidFile, 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // A text file opens, but it yields no folders and has no magic, so the scan flags it.
    text.write(QByteArray(4000, 'x').prepend("Shopping list\n"));
    text.close();
    COstStore store(NewWorkFolder());
    ASSERT_TRUE(store.Open(path));
    CTreeCtrl tree;
    store.Scan(&tree, false, QString());
    EXPECT_EQ(store.m_bInvalidFile, 1);
}

TEST(ScanTest, FolderIconFollowsTheContainerClass)
{
    // Pairs each container class with the icon it must give: unknown and empty classes fall back
    // to mail, matching ignores case, and as the cases show X.IPF.TASK still gives tasks.
    const struct
    {
        const char* containerClass;
        int image;
    } cases[] = {
        {"IPF.Note", kFolderImageMail},           {"ipf.note", kFolderImageMail},
        {"", kFolderImageMail},                   {"IPF.Task", kFolderImageTasks},
        {"IPF.Contact.MOC.QuickContacts", kFolderImageContacts}, {"IPF.Appointment", kFolderImageCalendar},
        {"IPF.StickyNote", kFolderImageNotes},    {"IPF.Journal", kFolderImageJournal},
        {"IPF.Configuration", kFolderImageMail},  {"IPF.Note.OutlookHomepage", kFolderImageMail},
        {"X.IPF.TASK", kFolderImageTasks},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderIconFromContainerClass(QString::fromLatin1(c.containerClass)), c.image) << c.containerClass;
}

} // namespace
