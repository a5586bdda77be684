// Stores crafted to make one value huge: a data tree that names a block many
// times, BIDs that alias one place in the file, declared totals far past the
// file. Every value read stays within what the file really holds, and the
// listing and the full scan end with a small work folder.
#include "RecoveryTestSupport.h"

#include "platform/BinaryFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

void PrintTo(StoreLayout layout, std::ostream* os);

namespace {

constexpr uint32_t kInboxNid = 0x8042;
constexpr uint16_t kPropTransportHeaders = 0x007D;
constexpr uint16_t kPropFolderBlob = 0x7C07;
constexpr uint16_t kPtypBinary = 0x0102;
constexpr uint32_t kLeafSize = 8000;
constexpr uint32_t kTimesNamed = 1000;
constexpr uint32_t kClaimsEverything = 0xFFFFFFFF;

// A crafted tree: its top BID, the BBT entries to alias after the store is
// written (BID, BID whose block it then names), and the bytes a sound reader
// gives for it.
struct CraftedTree
{
    uint64_t top = 0;
    std::vector<std::pair<uint64_t, uint64_t>> aliases;
    std::vector<uint8_t> expected;
};

struct CraftedCase
{
    const char* name;
    std::function<CraftedTree(CStoreBuilder&)> build;
};

// BIDs that exist in the BBT only to be pointed at another block.
std::vector<uint64_t> Aliases(CStoreBuilder& builder, uint64_t target, uint32_t count, bool internal,
                              CraftedTree& tree)
{
    std::vector<uint64_t> bids;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bid = builder.AddBlock(std::vector<uint8_t>(16, 0), internal);
        tree.aliases.emplace_back(bid, target);
        bids.push_back(bid);
    }
    return bids;
}

const CraftedCase kCases[] = {
    {"LeafNamedThousandTimes",
     [](CStoreBuilder& b) {
         CraftedTree t;
         t.expected = PatternBytes(kLeafSize, 1);
         const uint64_t leaf = b.AddBlock(t.expected);
         t.top = b.AddTreeBlock(1, std::vector<uint64_t>(kTimesNamed, leaf), kLeafSize * kTimesNamed);
         return t;
     }},
    {"XxblockOfSuchXblocks",
     [](CStoreBuilder& b) {
         CraftedTree t;
         std::vector<uint64_t> xblocks;
         for (uint32_t i = 0; i < 16; ++i) {
             const std::vector<uint8_t> bytes = PatternBytes(kLeafSize, 10 + i);
             t.expected.insert(t.expected.end(), bytes.begin(), bytes.end());
             const uint64_t leaf = b.AddBlock(bytes);
             xblocks.push_back(b.AddTreeBlock(1, std::vector<uint64_t>(kTimesNamed, leaf), kLeafSize * kTimesNamed));
         }
         std::vector<uint64_t> entries;
         for (uint32_t i = 0; i < kTimesNamed; ++i)
             entries.push_back(xblocks[i % xblocks.size()]);
         t.top = b.AddTreeBlock(2, entries, kClaimsEverything);
         return t;
     }},
    {"LcbTotalPastFileSizeOverAliasedLeaves",
     [](CStoreBuilder& b) {
         CraftedTree t;
         t.expected = PatternBytes(kLeafSize, 2);
         const uint64_t leaf = b.AddBlock(t.expected);
         std::vector<uint64_t> entries = Aliases(b, leaf, kTimesNamed - 1, false, t);
         entries.insert(entries.begin(), leaf);
         t.top = b.AddTreeBlock(1, entries, kClaimsEverything);
         return t;
     }},
    {"LcbTotalCutsRealData",
     [](CStoreBuilder& b) {
         CraftedTree t;
         std::vector<uint64_t> leaves;
         for (uint32_t i = 0; i < 3; ++i) {
             const std::vector<uint8_t> bytes = PatternBytes(kLeafSize, 30 + i);
             t.expected.insert(t.expected.end(), bytes.begin(), bytes.end());
             leaves.push_back(b.AddBlock(bytes));
         }
         const uint32_t declared = 2 * kLeafSize + 10;
         t.expected.resize(declared);
         t.top = b.AddTreeBlock(1, leaves, declared);
         return t;
     }},
    {"SubnodeValueClaimingGigabytes",
     [](CStoreBuilder& b) {
         CraftedTree t;
         t.expected = PatternBytes(kLeafSize, 3);
         const uint64_t leaf = b.AddBlock(t.expected);
         const uint64_t xblock = b.AddTreeBlock(1, Aliases(b, leaf, kTimesNamed, false, t), kClaimsEverything);
         t.top = b.AddTreeBlock(2, Aliases(b, xblock, kTimesNamed, true, t), kClaimsEverything);
         // The aliases of the leaf all name one place: it counts once.
         return t;
     }},
};

void PrintTo(const CraftedCase& c, std::ostream* os)
{
    *os << c.name;
}

const StoreLayout kLayouts[] = {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K};

struct CraftedStore
{
    CStoreImage image;
    CraftedTree tree;
};

// Root, top folder and Inbox; the crafted tree is the data of one folder
// value and of one message's transport headers (an X.500 sender makes the
// listing read them).
CraftedStore BuildCraftedStore(StoreLayout layout, const CraftedCase& c)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    options.crypt = 1;
    CStoreBuilder builder(options);
    const bool ansi = builder.IsAnsi();
    CraftedStore store;
    store.tree = c.build(builder);
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, ansi));
    builder.AddNode(0x8022, kRootFolderNid, FolderContent(QStringLiteral("Top of Personal Folders"), 0, ansi));
    CNodeContent inbox = FolderContent(QStringLiteral("Inbox"), 1, ansi);
    inbox.SetSubnodeValue(kPropFolderBlob, kPtypBinary, store.tree.top);
    builder.AddNode(kInboxNid, 0x8022, inbox);
    CTestMessage mail;
    mail.subject = QStringLiteral("Crafted");
    mail.senderName = QStringLiteral("Admin");
    mail.senderAddress = QStringLiteral("/O=ORG/OU=SITE/CN=ADMIN");
    mail.deliveryTime = FileTimeOfUtc(2012, 3, 4, 5, 6, 7);
    CNodeContent message = MessageNodeContent(mail, ansi);
    message.SetSubnodeValue(kPropTransportHeaders, ansi ? kPtypString8 : kPtypString, store.tree.top);
    builder.AddNode(MessageNid(0), kInboxNid, message);
    store.image = builder.Build();
    for (const auto& [bid, target] : store.tree.aliases)
        store.image.AliasBlock(bid, target);
    return store;
}

std::vector<uint8_t> FileBytes(const QString& path)
{
    CBinaryFile file;
    std::vector<uint8_t> bytes;
    if (file.OpenRead(path)) {
        bytes.resize(file.GetLength());
        bytes.resize(file.Read(bytes.data(), bytes.size()));
    }
    return bytes;
}

uint64_t FolderBytes(const QString& folder)
{
    uint64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += static_cast<uint64_t>(QFileInfo(it.next()).size());
    return total;
}

// The peak resident size so far, in bytes.
uint64_t PeakResident()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

void NodeOf(COstStore& store, uint32_t nid, uint64_t& bidData, uint64_t& bidSub)
{
    int64_t data = 0, sub = 0;
    store.SearchNbt(store.m_ibNbtRoot, nid, true, data, sub);
    bidData = static_cast<uint64_t>(data);
    bidSub = static_cast<uint64_t>(sub);
}

// The message's property context read as the listing reads it.
void ReadHeadersOnly(COstStore& store, uint32_t nid, CPropertyList& props)
{
    uint64_t bidData = 0, bidSub = 0;
    NodeOf(store, nid, bidData, bidSub);
    std::vector<uint8_t> buffer;
    CBlockRef block;
    ASSERT_TRUE(store.FetchBlock(bidData, buffer, block));
    uint64_t length = static_cast<uint64_t>(block.cb);
    CHeapBlockMap blockMap;
    store.DecodeBlock(buffer, length, bidData, &blockMap, &block);
    CSubnodeList subnodes;
    store.LoadSubnodeList(bidSub, subnodes);
    store.ParsePropertyContext(buffer.data(), length, props, subnodes, &blockMap, true);
}

using CraftedParam = std::tuple<StoreLayout, CraftedCase>;

class CraftedTrees : public testing::TestWithParam<CraftedParam>
{
};

TEST_P(CraftedTrees, ValuesHoldEachBlockOnceWithinTheDeclaredTotal)
{
    const auto& [layout, c] = GetParam();
    const CraftedStore crafted = BuildCraftedStore(layout, c);
    OpenedStore opened = OpenImage(crafted.image);
    COstStore& store = *opened.store;
    const std::vector<uint8_t>& expected = crafted.tree.expected;
    ASSERT_LE(expected.size(), crafted.image.bytes.size());

    QBuffer direct;
    direct.open(QIODevice::ReadWrite);
    store.ReadDataTree(crafted.tree.top, direct);
    EXPECT_EQ(std::vector<uint8_t>(direct.data().begin(), direct.data().end()), expected);

    // The folder's value, as the scan and item display read it.
    uint64_t bidData = 0, bidSub = 0;
    NodeOf(store, kInboxNid, bidData, bidSub);
    CSubnodeList subnodes;
    store.LoadSubnodeList(bidSub, subnodes);
    CPropertyList folder;
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(bidData, folder, subnodes, blockMap);
    const CPropertyItem* blob = folder.Find(kPropFolderBlob);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(FileBytes(blob->path), expected);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(blob->path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "value files are the user's alone";

    // The message's headers, as the listing reads them.
    CPropertyList message;
    ReadHeadersOnly(store, MessageNid(0), message);
    const CPropertyItem* headers = message.Find(kPropTransportHeaders);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(FileBytes(headers->path).size(), std::min<size_t>(expected.size(), kSummaryHeadersLimit));
}

// The listing and the whole scan (tree, raw search, recovery) end, list the
// message, and leave a work folder far smaller than the values claim.
TEST_P(CraftedTrees, ScanAndListingStayWithinTheFile)
{
    const auto& [layout, c] = GetParam();
    const CraftedStore crafted = BuildCraftedStore(layout, c);
    const uint64_t peakBefore = PeakResident();
    CScannedStore scanned = OpenForScan(crafted.image);
    CScanHarness& h = *scanned.harness;
    h.Scan();
    const std::vector<ListedRow> rows = h.List(h.Find(QStringLiteral("Top of Personal Folders/Inbox")));
    EXPECT_EQ(rows, (std::vector<ListedRow>{{QStringLiteral("Crafted"), QStringLiteral("Existing")}}));
    EXPECT_LE(FolderBytes(h.Store().m_strWorkFolder), crafted.image.bytes.size());
    if (!UnderAddressSanitizer()) {
        EXPECT_LT(PeakResident() - peakBefore, 64u * 1024 * 1024);
    }
}

std::string CraftedName(const testing::TestParamInfo<CraftedParam>& info)
{
    static const char* const layouts[] = {"Ansi", "Unicode", "FourK"};
    return std::string(layouts[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CraftedTrees, testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kCases)),
                         CraftedName);

// Honest transport headers far longer than the listing needs: it reads a
// bounded prefix and still finds the From field at its head.
TEST(CraftedTrees, ListingReadsABoundedPrefixOfTheHeaders)
{
    QString text = QStringLiteral("From: \"Alice Example\" <alice@example.com>\r\n");
    while (static_cast<uint64_t>(text.size()) < 3 * kSummaryHeadersLimit)
        text += QStringLiteral("X-Filler: %1\r\n").arg(text.size());
    text += QStringLiteral("\r\n");
    CTestMessage mail;
    mail.subject = QStringLiteral("Long headers");
    mail.senderName = QStringLiteral("Alice");
    mail.senderAddress = QStringLiteral("/O=ORG/CN=ALICE");
    mail.transportHeaders = text;
    CListingStore listing = BuildListingStore({mail});
    CPropertyList props;
    ReadHeadersOnly(listing.harness->Store(), MessageNid(0), props);
    const CPropertyItem* headers = props.Find(kPropTransportHeaders);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(static_cast<uint64_t>(QFileInfo(headers->path).size()), kSummaryHeadersLimit);

    listing.harness->List(listing.folder);
    ASSERT_EQ(listing.harness->grid.GetRowCount(), 1u);
    EXPECT_EQ(listing.harness->grid.GetRow(0)->GetText(kListFrom), QStringLiteral("Alice Example <alice@example.com>"));
}

} // namespace
