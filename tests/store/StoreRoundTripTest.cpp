// Synthetic stores of every layout and encoding read back as written: folder
// entries and names, message lookup, heap and subnode values byte for byte,
// data trees, SIBLOCK subnode trees, attachments, and a property context
// large enough for BTH index levels over several heap blocks.
#include "SyntheticStores.h"

#include <gtest/gtest.h>

#include "platform/LittleEndian.h"

#include <QBuffer>
#include <zlib.h>

namespace {

constexpr uint32_t kTopNid = 0x8022;
constexpr uint32_t kInboxNid = 0x8042;
constexpr uint32_t kMessageNid = 0x200024;
constexpr uint32_t kBigMessageNid = 0x200044;
// The attachment is a child node of the message, held among the message's subnodes.
constexpr uint32_t kAttachmentNid = 0x8025;
constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropBody = 0x1000;
constexpr uint16_t kPropHeapBinary = 0x0FFF;
// Holds real zlib bytes, which must come back exactly as written and not inflated.
constexpr uint16_t kPropZlibLooking = 0x0FFE;
constexpr uint16_t kPropAttachFilename = 0x3704;
constexpr uint16_t kPropAttachDataBin = 0x3701;
// 900 properties at the small BTH limits below need index levels over several heap blocks.
constexpr int kBigPropertyCount = 900;

struct RoundTripCase
{
    const char* name;
    StoreLayout layout;
    int crypt;
    bool compress;
};

// Zlib compression appears only with the 4K layout.
const RoundTripCase kCases[] = {
    {"AnsiNone", StoreLayout::Ansi, 0, false},       {"AnsiPermute", StoreLayout::Ansi, 1, false},
    {"AnsiCyclic", StoreLayout::Ansi, 2, false},     {"UnicodeNone", StoreLayout::Unicode, 0, false},
    {"UnicodePermute", StoreLayout::Unicode, 1, false}, {"UnicodeCyclic", StoreLayout::Unicode, 2, false},
    {"FourKNone", StoreLayout::Unicode4K, 0, false}, {"FourKZlib", StoreLayout::Unicode4K, 0, true},
    {"FourKPermuteZlib", StoreLayout::Unicode4K, 1, true}, {"FourKCyclic", StoreLayout::Unicode4K, 2, false},
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

// Compresses size bytes of 'a'. compressBound gives room for the worst case, and out is then cut
// to the length compress reports.
std::vector<uint8_t> ZlibStream(size_t size)
{
    std::vector<uint8_t> plain(size, 'a');
    uLongf packed = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(packed);
    compress(out.data(), &packed, plain.data(), static_cast<uLong>(size));
    out.resize(packed);
    return out;
}

// Keeps every value written so the tests can compare what is read back. BuildStore appends the
// streams, so each Written is used for one build only.
struct Written
{
    std::vector<uint8_t> body = PatternBytes(30000, 1);
    std::vector<uint8_t> heapBinary = PatternBytes(700, 2);
    std::vector<uint8_t> zlibLooking = ZlibStream(3000);
    std::vector<uint8_t> attachment = PatternBytes(9000, 3);
    std::vector<std::vector<uint8_t>> streams;
};

CStoreBuilderOptions SmallLimits(const RoundTripCase& c)
{
    CStoreBuilderOptions options;
    options.layout = c.layout;
    options.crypt = c.crypt;
    options.compress = c.compress;
    // The 9000-byte attachment becomes 9 blocks. The 30000-byte body becomes 30 blocks, which at 4
    // per XBLOCK need 8 XBLOCKs.
    options.maxDataBlock = 1000;
    options.maxTreeEntries = 4;    // 30 blocks of body: an XXBLOCK over XBLOCKs
    options.maxHeapBlock = 1024;
    // The 700-byte binary stays under this limit, while the 30000-byte body does not.
    options.maxHeapValue = 1000;
    options.maxBthLeaf = 40;
    options.maxBthIndex = 5;       // two index levels for the big context
    // The message has 10 subnodes, so at 3 per leaf they fill at least 4 SLBLOCKs.
    options.maxSubnodeLeaf = 3;    // an SIBLOCK over SLBLOCKs
    return options;
}

CNodeContent MessageContent(const Written& w, bool ansi)
{
    CNodeContent message;
    if (ansi)
        message.SetProperty(kPropSubject, 0x001E, {0x01, 0x05, 'H', 'i'});
    else
        message.SetProperty(kPropSubject, 0x001F, {0x01, 0x00, 0x05, 0x00, 'H', 0, 'i', 0});
    message.SetBinary(kPropBody, w.body);
    message.SetBinary(kPropHeapBinary, w.heapBinary);
    message.SetBinary(kPropZlibLooking, w.zlibLooking);
    CNodeContent& attachment = message.AddChildNode(kAttachmentNid);
    attachment.SetString(kPropAttachFilename, QStringLiteral("r\u00e9sum\u00e9.txt"), ansi);
    attachment.SetBinary(kPropAttachDataBin, w.attachment);
    // Stream nids run from 0x101F for i = 0 to 0x10FF for i = 7.
    for (uint32_t i = 0; i < w.streams.size(); ++i)
        message.AddDataSubnode(0x1000 + (i << 5) + 0x1F, w.streams[i]);
    return message;
}

CNodeContent BigContent()
{
    CNodeContent big;
    // Ids 0x6000 to 0x6383, each with value 0xA5000000 + i, so order and content can both be
    // checked.
    for (int i = 0; i < kBigPropertyCount; ++i)
        big.SetInt32(static_cast<uint16_t>(0x6000 + i), 0xA5000000u + i);
    return big;
}

// Builds the tree root → Top → Inbox, with the normal message and the big one both under Inbox.
CStoreImage BuildStore(const RoundTripCase& c, Written& w)
{
    CStoreBuilder builder(SmallLimits(c));
    const bool ansi = builder.IsAnsi();
    // The 8 streams are 100 to 107 bytes long, each with its own seed.
    for (uint32_t i = 0; i < 8; ++i)
        w.streams.push_back(PatternBytes(100 + i, 10 + i));
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, ansi));
    builder.AddNode(kTopNid, kRootFolderNid, FolderContent(QStringLiteral("Top of Personal Folders"), 0, ansi));
    builder.AddNode(kInboxNid, kTopNid, FolderContent(QStringLiteral("Bo\u00eete \u20ac"), 2, ansi));
    builder.AddNode(kMessageNid, kInboxNid, MessageContent(w, ansi));
    builder.AddNode(kBigMessageNid, kInboxNid, BigContent());
    return builder.Build();
}

std::vector<uint8_t> ReadSubnode(COstStore& store, const CSubnodeList& list, uint32_t nid, uint64_t& bidSub)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Reset so that nothing from an earlier call carries over; for the attachment, FindSubnode
    // fills in its subnode list's bid.
    bidSub = 0;
    store.FindSubnode(nid, list, buffer, bidSub);
    const QByteArray data = buffer.data();
    return std::vector<uint8_t>(data.begin(), data.end());
}

std::vector<uint8_t> ValueOf(const CPropertyList& props, uint16_t id)
{
    uint32_t size = 0;
    std::vector<uint8_t> value = props.GetValue(id, size);
    // Trims or pads the value to the size GetValue reports, so comparisons are byte-exact.
    value.resize(size);
    return value;
}

class StoreRoundTrip : public testing::TestWithParam<RoundTripCase>
{
protected:
    // Each test gets a freshly built and opened store, and m_written holds the values it was built
    // from.
    void SetUp() override { m_opened = OpenImage(BuildStore(GetParam(), m_written)); }
    COstStore& Store() { return *m_opened.store; }
    void NodeOf(uint64_t nid, int64_t& bidData, int64_t& bidSub)
    {
        // Zeroed first, so a nid with no entry reads back as 0.
        bidData = bidSub = 0;
        Store().SearchNbt(Store().m_ibNbtRoot, nid, true, bidData, bidSub);
    }

    Written m_written;
    OpenedStore m_opened;
};

TEST_P(StoreRoundTrip, HeaderAndFolders)
{
    EXPECT_EQ(Store().IsAnsi(), GetParam().layout == StoreLayout::Ansi ? 1 : 0);
    EXPECT_EQ(Store().m_b4KPages, GetParam().layout == StoreLayout::Unicode4K);
    EXPECT_EQ(Store().GetCryptMethod(), GetParam().crypt);
    const QStringList paths = FolderPaths(ReadFolderRows(Store()));
    // The root's empty name gives the path "/".
    EXPECT_EQ(paths, (QStringList{"/", "/Top of Personal Folders", "/Top of Personal Folders/Bo\u00eete \u20ac"}));
}

TEST_P(StoreRoundTrip, MessagesOfAFolderAndLookups)
{
    std::vector<uint32_t> handed;
    Store().m_messageNodeSink = [&](int64_t, uint32_t nid, int64_t, uint8_t) { handed.push_back(nid); };
    int64_t bidData = 0, bidSub = 0;
    Store().SearchNbt(Store().m_ibNbtRoot, kInboxNid, false, bidData, bidSub);
    // The sink must receive both messages in this order, each once.
    EXPECT_EQ(handed, (std::vector<uint32_t>{kMessageNid, kBigMessageNid}));
    NodeOf(kMessageNid, bidData, bidSub);
    EXPECT_NE(bidData, 0);
    EXPECT_NE(bidSub, 0);
    // Setting bit 32 makes this a different nid, so the lookup must not match 0x200024 by its low
    // 32 bits alone.
    NodeOf(0x100000000ull | kMessageNid, bidData, bidSub);
    EXPECT_EQ(bidData, 0);
}

TEST_P(StoreRoundTrip, MessageValuesByteForByte)
{
    int64_t bidData = 0, bidSub = 0;
    NodeOf(kMessageNid, bidData, bidSub);
    CSubnodeList subnodes;
    Store().LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
    EXPECT_EQ(subnodes.GetCount(), 1u + 8u + 1u); // attachment, streams, body
    CPropertyList props;
    CHeapBlockMap blockMap;
    Store().ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);
    EXPECT_EQ(props.GetString(kPropSubject, true), QStringLiteral("Hi"));
    EXPECT_EQ(ValueOf(props, kPropBody), m_written.body);
    EXPECT_FALSE(props.Find(kPropBody)->path.isEmpty());
    EXPECT_EQ(ValueOf(props, kPropHeapBinary), m_written.heapBinary);
    // Bytes that look like zlib come back unchanged.
    EXPECT_EQ(ValueOf(props, kPropZlibLooking), m_written.zlibLooking);
    for (uint32_t i = 0; i < m_written.streams.size(); ++i) {
        uint64_t childSub = 0;
        EXPECT_EQ(ReadSubnode(Store(), subnodes, 0x1000 + (i << 5) + 0x1F, childSub), m_written.streams[i]);
    }
    props.RemoveAll();
}

TEST_P(StoreRoundTrip, AttachmentInSubnode)
{
    int64_t bidData = 0, bidSub = 0;
    NodeOf(kMessageNid, bidData, bidSub);
    CSubnodeList subnodes;
    Store().LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
    uint64_t attachSub = 0;
    const std::vector<uint8_t> attachPc = ReadSubnode(Store(), subnodes, kAttachmentNid, attachSub);
    ASSERT_FALSE(attachPc.empty());
    CSubnodeList attachSubnodes;
    Store().LoadSubnodeList(attachSub, attachSubnodes);
    const long long row = subnodes.FindRow(kAttachmentNid);
    CPropertyList props;
    CHeapBlockMap blockMap;
    Store().ReadNodeProperties(static_cast<uint64_t>(subnodes.m_bidData.GetAt(static_cast<size_t>(row))), props,
                               attachSubnodes, blockMap);
    EXPECT_EQ(props.GetString(kPropAttachFilename, false), QStringLiteral("r\u00e9sum\u00e9.txt"));
    const CPropertyItem* data = props.Find(kPropAttachDataBin);
    ASSERT_NE(data, nullptr);
    // The attachment's data binary holds 4 bytes: a little-endian subnode nid within the
    // attachment's own subnodes, where the 9000 bytes are stored.
    ASSERT_EQ(data->cb, 4u);
    uint64_t unused = 0;
    EXPECT_EQ(ReadSubnode(Store(), attachSubnodes, ReadLE32(data->value.data()), unused), m_written.attachment);
}

TEST_P(StoreRoundTrip, BthIndexLevelsOverSeveralHeapBlocks)
{
    int64_t bidData = 0, bidSub = 0;
    NodeOf(kBigMessageNid, bidData, bidSub);
    CSubnodeList subnodes;
    CPropertyList props;
    CHeapBlockMap blockMap;
    Store().ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);
    // The 900 properties spread over more than two heap blocks.
    EXPECT_GT(blockMap.GetCount(), 2u);
    int count = 0;
    // Properties come back in ascending id order, each with its own value.
    for (const CPropertyItem* item = props.head; item; item = item->next, ++count) {
        ASSERT_EQ(item->PropID, 0x6000 + count);
        EXPECT_EQ(ReadLE32(item->value.data()), 0xA5000000u + count);
    }
    EXPECT_EQ(count, kBigPropertyCount);
}

// Heaps stored in another form than the header names are still read, each
// for itself; the store's encoding stays the header's.
TEST(StoreEncodingGuess, OtherFormsPerBlockWithoutChangingTheStore)
{
    for (StoreLayout layout : {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K}) {
        for (int written : {0, 1, 2}) {
            CStoreBuilderOptions options;
            options.layout = layout;
            options.crypt = written;
            CStoreBuilder builder(options);
            builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, builder.IsAnsi()));
            builder.AddNode(kTopNid, kRootFolderNid, FolderContent(QStringLiteral("Top"), 0, builder.IsAnsi()));
            CStoreImage image = builder.Build();
            // The header always names a different method: written 0 gives 1, 1 gives 2, and 2
            // gives 0.
            const int header = (written + 1) % 3;
            image.bytes[layout == StoreLayout::Ansi ? 461 : 513] = static_cast<uint8_t>(header);
            OpenedStore opened = OpenImage(image);
            EXPECT_EQ(FolderPaths(ReadFolderRows(*opened.store)), (QStringList{"/", "/Top"}));
            // The store reports the header's method, even though the blocks were written with
            // another.
            EXPECT_EQ(opened.store->GetCryptMethod(), header);
        }
    }
}

// Answers only bid 0x7770. The test expects the first field of the block it returns to come back
// as ib.
class FixedRawBlocks : public CRawBlockFinder
{
public:
    bool FindBlock(uint64_t bid, CBlockRef& block) const override
    {
        if (bid != 0x7770)
            return false;
        block = {1234, 56, 56};
        return true;
    }
};

// In raw-results mode the BBT answers first; what it lacks comes from the raw
// scan's entries, and the mode stays on.
TEST(StoreRawResults, LookupFallsBackToTheRawScan)
{
    CStoreBuilder builder(CStoreBuilderOptions{});
    const uint64_t bid = builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QStringLiteral("R"), 0, false));
    OpenedStore opened = OpenImage(builder.Build());
    COstStore& store = *opened.store;
    FixedRawBlocks raw;
    store.m_pRawBlocks = &raw;
    store.m_bRawResults = true;
    // One bid the BBT holds, one that only the raw scan knows, and one that neither has.
    for (uint64_t wanted : {bid, uint64_t{0x7770}, uint64_t{0x7774}}) {
        int64_t ib = 0, cb = 0;
        CInt64List visited;
        const bool found = store.FindBbtEntry(store.m_ibBbtRoot, wanted, ib, cb, visited);
        EXPECT_EQ(found, wanted != 0x7774);
        // ib is 1234 only when the raw scan gave the answer; the BBT's own block lies elsewhere.
        EXPECT_EQ(ib == 1234, wanted == 0x7770);
        EXPECT_TRUE(store.m_bRawResults);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoreRoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

} // namespace
