// Stores damaged on purpose: every walk, lookup and read ends, keeps what the
// undamaged parts hold, and lets the damaged part contribute nothing.
#include "SyntheticStores.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <sstream>

// gtest calls this to print a StoreLayout parameter, and DamageTestName reuses it for test names.
// The array is indexed by the enum's integer value, so the enumerators must be 0, 1 and 2 in the
// order Ansi, Unicode, Unicode4K.
void PrintTo(StoreLayout layout, std::ostream* os)
{
    static const char* const names[] = {"Ansi", "Unicode", "FourK"};
    *os << names[static_cast<int>(layout)];
}

namespace {

// Enough folders that both the NBT and the BBT need an index level above their leaves. The test
// asserts this before damaging anything, because the loop damages need a level-1 page.
constexpr int kFolderCount = 300;
// Folder i gets nid kFirstFolderNid + (i << 5). The step of 32 keeps the low five bits at 2: i = 1
// gives 0x10022, and i = 299 gives 0x12562.
constexpr uint32_t kFirstFolderNid = 0x10002;

enum class Damage { None, NbtLoop, BbtLoop, NbtWrongType, NbtCEntAboveMax, BbtWrongType, BlockBeyondEnd, TruncatedHalf };

// Says what the damage should cost. someFoldersLost means fewer rows than were written;
// someNamesLost means every row is still there but some have empty names.
struct DamageCase
{
    const char* name;
    Damage damage;
    bool someFoldersLost;
    bool someNamesLost;
};

// Damage to the NBT, and truncation, lose whole folders, since rows come from the NBT walk. Damage
// to the BBT or to a block keeps every node but loses names, because their blocks cannot be read.
const DamageCase kDamages[] = {
    {"Undamaged", Damage::None, false, false},
    {"NbtLoop", Damage::NbtLoop, true, false},
    {"BbtLoop", Damage::BbtLoop, false, true},
    {"NbtWrongType", Damage::NbtWrongType, true, false},
    {"NbtCEntAboveMax", Damage::NbtCEntAboveMax, true, false},
    {"BbtWrongType", Damage::BbtWrongType, false, true},
    {"BlockBeyondEnd", Damage::BlockBeyondEnd, false, true},
    {"TruncatedHalf", Damage::TruncatedHalf, true, false},
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

const StoreLayout kLayouts[] = {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K};

// Holds the first folder's bid so that BlockBeyondEnd can move exactly that folder's block.
struct Built
{
    CStoreImage image;
    uint64_t firstFolderBid = 0;
};

Built BuildManyFolders(StoreLayout layout)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    options.crypt = 2;
    CStoreBuilder builder(options);
    Built built;
    // The root folder is its own parent and has an empty name. That is why a full read expects 300
    // names out of 301 rows.
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, builder.IsAnsi()));
    for (uint32_t i = 0; i < kFolderCount; ++i) {
        const uint64_t bid = builder.AddNode(kFirstFolderNid + (i << 5), kRootFolderNid,
                                             FolderContent(QStringLiteral("F%1").arg(i), i, builder.IsAnsi()));
        // AddNode returns the bid of the node's data block; only folder 0's is kept.
        if (i == 0)
            built.firstFolderBid = bid;
    }
    built.image = builder.Build();
    return built;
}

// Damages the image in place. FindPage(false, …) picks an NBT page and FindPage(true, …) a BBT
// page. The second argument is the level, with 0 being a leaf.
void Apply(Damage damage, Built& built)
{
    CStoreImage& image = built.image;
    const CPageInfo* nbtLeaf = image.FindPage(false, 0);
    const CPageInfo* bbtLeaf = image.FindPage(true, 0);
    switch (damage) {
    case Damage::None:
        break;
    case Damage::NbtLoop:
        // Aims a child pointer of a level-1 page back at the root, so a walk that follows pointers
        // blindly would never end.
        image.PointChildBackTo(*image.FindPage(false, 1), image.nbtRoot);
        break;
    case Damage::BbtLoop:
        image.PointChildBackTo(*image.FindPage(true, 1), image.bbtRoot);
        break;
    case Damage::NbtWrongType:
        // Overwrites the NBT leaf's page type with a different value, so the leaf no longer reads
        // as what it is.
        image.SetPageType(nbtLeaf->ib, 0x80);
        break;
    case Damage::NbtCEntAboveMax:
        image.SetCEntAboveMax(nbtLeaf->ib);
        break;
    case Damage::BbtWrongType:
        image.SetPageType(bbtLeaf->ib, 0x81);
        break;
    case Damage::BlockBeyondEnd:
        // Only folder 0's block moves, so at most that folder's name should be missing.
        image.MoveBlockBeyondEnd(built.firstFolderBid);
        break;
    case Damage::TruncatedHalf:
        // Cuts away the second half of the file, pages included.
        image.Truncate(image.bytes.size() / 2);
        break;
    }
}

class DamagedStore : public testing::TestWithParam<std::tuple<StoreLayout, DamageCase>>
{
};

TEST_P(DamagedStore, WalksEndAndKeepTheRest)
{
    const auto& [layout, damage] = GetParam();
    Built built = BuildManyFolders(layout);
    // Without a level-1 page, FindPage returns null and the loop damages would dereference it.
    ASSERT_TRUE(built.image.FindPage(false, 1) && built.image.FindPage(true, 1)) << "trees need two levels";
    Apply(damage.damage, built);
    OpenedStore opened = OpenImage(built.image);
    COstStore& store = *opened.store;
    const std::vector<FolderRow> rows = ReadFolderRows(store);
    int named = 0;
    for (const FolderRow& row : rows)
        named += row.name.isEmpty() ? 0 : 1;
    // 300 folders plus the root gives 301.
    const int total = kFolderCount + 1;
    EXPECT_EQ(static_cast<int>(rows.size()) < total, damage.someFoldersLost);
    if (damage.damage == Damage::None) {
        EXPECT_EQ(named, total - 1); // full leaf pages give every entry
    }
    // The damaged part must not take the others down: all 301 rows are present, fewer than 300 are
    // named, and at least one still is.
    if (damage.someNamesLost) {
        EXPECT_EQ(static_cast<int>(rows.size()), total);
        EXPECT_LT(named, total - 1); // the root folder has no name anyway
        EXPECT_GT(named, 0);
    }
    int handed = 0;
    // With a false third argument, SearchNbt walks the folder's children and hands message nodes
    // to this sink. The store holds only folders, so nothing is handed. What matters is that the
    // walk ends even over a loop.
    store.m_messageNodeSink = [&](int64_t, uint32_t, int64_t, uint8_t) { ++handed; };
    int64_t bidData = 0, bidSub = 0;
    store.SearchNbt(store.m_ibNbtRoot, kRootFolderNid, false, bidData, bidSub);
    EXPECT_EQ(handed, 0);
    // The last folder: 0x10002 + (299 << 5) = 0x12562. A lookup with true fills bidData from its
    // NBT entry.
    const uint32_t lastNid = kFirstFolderNid + ((kFolderCount - 1) << 5);
    store.SearchNbt(store.m_ibNbtRoot, lastNid, true, bidData, bidSub);
    // Cutting the file in half can also remove the page that holds this entry.
    if (damage.damage != Damage::TruncatedHalf) {
        EXPECT_NE(bidData, 0) << "the last leaf is undamaged";
    }
}

// Gives names such as "Ansi_NbtLoop" or "FourK_TruncatedHalf"; gtest needs them unique and made of
// letters, digits and underscores.
std::string DamageTestName(const testing::TestParamInfo<std::tuple<StoreLayout, DamageCase>>& info)
{
    std::ostringstream layout;
    PrintTo(std::get<0>(info.param), &layout);
    return layout.str() + "_" + std::get<1>(info.param).name;
}

// 3 layouts times 8 damage cases makes 24 tests.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedStore,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kDamages)), DamageTestName);

// A data tree whose XBLOCK lists itself, and an XXBLOCK that lists itself:
// the reads end, with the data blocks that are really there.
TEST(DamagedStoreTrees, DataTreeThatNamesItselfEnds)
{
    for (StoreLayout layout : kLayouts) {
        CStoreBuilderOptions options;
        options.layout = layout;
        CStoreBuilder builder(options);
        const uint64_t leaf = builder.AddBlock(PatternBytes(100, 7));
        // These bids are reserved before their blocks exist, so each block can list its own bid.
        const uint64_t xblock = builder.NewBid(true);
        const uint64_t xxblock = builder.NewBid(true);
        // Bids are 4 bytes in ANSI files and 8 bytes otherwise, which sets the entry width in the
        // lambda below.
        const uint32_t bidSize = builder.IsAnsi() ? 4 : 8;
        // Builds an internal block: an 8-byte header with the level at byte 1 and the entry count
        // at byte 2, then the bids one after another.
        auto tree = [&](uint8_t level, std::vector<uint64_t> bids) {
            std::vector<uint8_t> bytes(8 + bidSize * bids.size(), 0);
            bytes[0] = 1;
            bytes[1] = level;
            bytes[2] = static_cast<uint8_t>(bids.size());
            bytes[4] = 100; // lcbTotal: the one leaf's bytes
            // Each bid is written low byte first. For example, bid 0x1234 at width 4 becomes 34 12
            // 00 00.
            for (size_t i = 0; i < bids.size(); ++i)
                for (uint32_t b = 0; b < bidSize; ++b)
                    bytes[8 + i * bidSize + b] = static_cast<uint8_t>(bids[i] >> (8 * b));
            return bytes;
        };
        // The XBLOCK names itself before and after its one leaf.
        builder.AddBlockAs(xblock, tree(1, {xblock, leaf, xblock}));
        // The XXBLOCK names itself twice and the XBLOCK twice.
        builder.AddBlockAs(xxblock, tree(2, {xxblock, xblock, xxblock, xblock}));
        builder.AddNodeEntry(kRootFolderNid, xxblock, 0, kRootFolderNid);
        OpenedStore opened = OpenImage(builder.Build());
        for (uint64_t top : {xblock, xxblock}) {
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            opened.store->ReadDataTree(top, out);
            // From either top block, only the single leaf's 100 bytes may come out, however often
            // the lists name it.
            EXPECT_EQ(out.size(), 100);
            CPropertyList props;
            CSubnodeList subnodes;
            CHeapBlockMap blockMap;
            opened.store->ReadNodeProperties(top, props, subnodes, blockMap);
            // These blocks hold no heap, so reading them as a property context must give an empty
            // list rather than hang.
            EXPECT_EQ(props.head, nullptr);
        }
    }
}

// Blocks of a 4K file whose BBT entries claim inflated sizes their bytes do
// not give: internal blocks that shrink below their header, data that is not
// a zlib stream at all. Every read ends inside what it has.
TEST(DamagedStoreTrees, WrongInflatedSizes)
{
    CStoreBuilderOptions options;
    options.layout = StoreLayout::Unicode4K;
    options.crypt = 0;
    // With 100-byte data blocks, the 1000-byte subnode value spans a tree of 10 blocks.
    options.maxDataBlock = 100;
    CStoreBuilder builder(options);
    CNodeContent folder = FolderContent(QStringLiteral("F"), 0, false);
    folder.AddDataSubnode(0x7FF, PatternBytes(1000, 5));
    const uint64_t pc = builder.AddNode(kRootFolderNid, kRootFolderNid, folder);
    const CStoreImage clean = builder.Build();
    // Collects the node's own block, its subnode block and the top of the value's data tree; every
    // one is read below.
    std::vector<uint64_t> bids{pc};
    {
        OpenedStore opened = OpenImage(clean);
        int64_t bidData = 0, bidSub = 0;
        opened.store->SearchNbt(opened.store->m_ibNbtRoot, kRootFolderNid, true, bidData, bidSub);
        CSubnodeList subnodes;
        opened.store->LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
        ASSERT_EQ(subnodes.GetCount(), 1u);
        bids.push_back(static_cast<uint64_t>(bidSub));
        bids.push_back(static_cast<uint64_t>(subnodes.m_bidData.GetAt(0)));
        ASSERT_TRUE(bids.back() & 2) << "the value spans a data tree";
    }
    // Claimed sizes run from 1 byte up to the 16-bit maximum.
    for (uint16_t size : {uint16_t{1}, uint16_t{2}, uint16_t{9}, uint16_t{65535}}) {
        CStoreImage image = clean;
        // Every BBT entry in the copy gets the same wrong size.
        for (const auto& [bid, offset] : image.bbtEntryOffsets)
            image.SetInflatedSize(bid, size);
        OpenedStore opened = OpenImage(image);
        for (uint64_t bid : bids) {
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            opened.store->ReadDataTree(bid, out);
            // The value spans 10 blocks, so even if each read produced the largest claimed size,
            // output stays within 10 × 65535 bytes.
            EXPECT_LE(out.size(), 65535 * 10);
            CSubnodeList subnodes;
            // Each bid is also read as a subnode list, whether or not it is one; the call only has
            // to end.
            opened.store->LoadSubnodeList(bid, subnodes);
        }
        // The root folder's row is still found at every size.
        EXPECT_EQ(ReadFolderRows(*opened.store).size(), 1u);
    }
}

// Files cut at every length class: inside the header, inside the pages and
// blocks, and one byte short; each opens and reads nothing it does not have.
TEST(DamagedStoreTrees, TruncatedAnywhere)
{
    for (StoreLayout layout : kLayouts) {
        const Built built = BuildManyFolders(layout);
        const uint64_t size = built.image.bytes.size();
        // Cuts range from an empty file, through short prefixes and a third of the file, up to one
        // byte short.
        for (uint64_t cut : {uint64_t{0}, uint64_t{40}, uint64_t{300}, uint64_t{600}, size / 3, size - 1}) {
            CStoreImage image = built.image;
            image.Truncate(cut);
            OpenedStore opened = OpenImage(image);
            // Nothing more than was written may appear, at any cut.
            EXPECT_LE(ReadFolderRows(*opened.store).size(), static_cast<size_t>(kFolderCount + 1));
        }
    }
}

} // namespace
