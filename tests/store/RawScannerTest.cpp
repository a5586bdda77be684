// The raw recovery scan on hand-made pages and on synthetic stores: page
// classification, stale NBT slots, block trailers proven by signature or CRC,
// chunking, cancel and the BID lookups.
#include "SyntheticStores.h"

#include "store/PstChecksums.h"
#include "store/RawScanner.h"

#include "platform/LittleEndian.h"
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace {

// zlib's CRC-32 inverts before and after; the store's does neither.
uint32_t ReferenceCrc(const uint8_t* data, size_t length)
{
    return static_cast<uint32_t>(crc32(0xFFFFFFFFul, data, static_cast<uInt>(length))) ^ 0xFFFFFFFFu;
}

std::vector<CNodeEntry> ReadAll(CNodeEntryLists& lists)
{
    std::vector<CNodeEntry> out;
    lists.BeginRead();
    CNodeEntry e;
    while (lists.GetNext(e))
        out.push_back(e);
    return out;
}

std::vector<CBlockEntry> ReadAll(CBlockEntryLists& lists)
{
    std::vector<CBlockEntry> out;
    lists.BeginRead();
    CBlockEntry e;
    while (lists.GetNext(e))
        out.push_back(e);
    return out;
}

// A Unicode NBT leaf page with the given entries in its slots and cEnt.
std::vector<uint8_t> UnicodeNbtLeaf(const std::vector<CNodeEntry>& entries, uint8_t cEnt, uint8_t cLevel = 0,
                                    uint8_t repeat = 0x81)
{
    std::vector<uint8_t> page(512, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = page.data() + i * 32;
        WriteLE32(e, static_cast<uint32_t>(entries[i].nid));
        WriteLE64(e + 8, static_cast<uint64_t>(entries[i].bidData));
        WriteLE64(e + 16, static_cast<uint64_t>(entries[i].bidSub));
        WriteLE32(e + 24, static_cast<uint32_t>(entries[i].nidParent));
    }
    page[488] = cEnt;
    page[489] = 15;
    page[490] = 32;
    page[491] = cLevel;
    page[496] = 0x81;
    page[497] = repeat;
    return page;
}

} // namespace

TEST(RawScannerTest, ChecksumsMatchTheFormat)
{
    std::vector<uint8_t> data(9000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    for (size_t offset : {0, 1, 3, 5})
        for (size_t length : {0, 1, 3, 4, 7, 8, 9, 63, 100, 8192})
            EXPECT_EQ(ComputeCRC(0, data.data() + offset, length), ReferenceCrc(data.data() + offset, length))
                << offset << "+" << length;
    EXPECT_EQ(ComputeCRC(ComputeCRC(0, data.data(), 100), data.data() + 100, 900), ComputeCRC(0, data.data(), 1000));
    for (size_t split : {0, 64, 100, 640})
        for (size_t length : {0, 1, 64, 65, 8192})
            EXPECT_EQ(CombineCRC(ComputeCRC(0, data.data(), split), ComputeCRC(0, data.data() + split, length), length),
                      ComputeCRC(0, data.data(), split + length))
                << split << "+" << length;
    EXPECT_EQ(ComputeSig(0x12345678, 0x00010004), static_cast<uint16_t>(0x1235 ^ 0x567C));
    EXPECT_EQ(ComputeSig64(0xAAAA00012345678ull, 0x00010004ull), ComputeSig(0x12345678, 0x00010004));
}

// Every slot of a small NBT leaf is read, stale ones included; a repeat of
// the slot before and the zero slots add nothing; other types are dropped.
TEST(RawScannerTest, NbtLeafSlotsBehindTheLiveEntriesAreCollected)
{
    CRawScanner scanner;
    const CNodeEntry folder{0x8022, 0x10, 0x0, 0x122, 1};
    const CNodeEntry message{0x200024, 0x20, 0x24, 0x8022, 1};
    const CNodeEntry staleMessage{0x200044, 0x30, 0x0, 0x8042, 1};
    const CNodeEntry other{0x61, 0x40, 0x0, 0x0, 1};
    const std::vector<uint8_t> page = UnicodeNbtLeaf({folder, message, message, other, staleMessage}, 3);
    scanner.ScanChunk(page.data(), 512, 0x4400);
    ASSERT_EQ(ReadAll(scanner.m_folderLists).size(), 1u);
    const std::vector<CNodeEntry> messages = ReadAll(scanner.m_messageLists);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].bidData, 0x20);
    EXPECT_EQ(messages[1].nid, 0x200044);
    EXPECT_EQ(messages[1].nidParent, 0x8042);
    EXPECT_EQ(messages[1].found, 1);
}

TEST(RawScannerTest, RejectedNbtPagesYieldNothing)
{
    const CNodeEntry message{0x200024, 0x20, 0x24, 0x8022, 1};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> page;
    };
    std::vector<Case> cases = {
        {"intermediate level", UnicodeNbtLeaf({message}, 1, 1)},
        {"cEnt above cEntMax", UnicodeNbtLeaf({message}, 16)},
        {"type bytes differ", UnicodeNbtLeaf({message}, 1, 0, 0x80)},
    };
    std::vector<uint8_t> wrongCbEnt = UnicodeNbtLeaf({message}, 1);
    wrongCbEnt[490] = 16;
    cases.push_back({"cbEnt 16", wrongCbEnt});
    for (const Case& c : cases) {
        CRawScanner scanner;
        scanner.ScanChunk(c.page.data(), 512, 0x4400);
        EXPECT_EQ(scanner.m_messageLists.GetCount(), 0u) << c.name;
    }
}

// A trailer proven by its signature is taken without a read; a wrong
// signature with a right CRC is taken; both wrong, or cb out of range, is not.
TEST(RawScannerTest, BlockTrailersAreProvenBySignatureOrCrc)
{
    struct Case
    {
        const char* name;
        uint16_t cb;
        bool goodSig;
        bool goodCrc;
        bool accepted;
    };
    const Case cases[] = {
        {"signature", 100, true, false, true},
        {"crc", 100, false, true, true},
        {"neither", 100, false, false, false},
        {"cb above 8192", 8193, true, true, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> chunk(16384, 0);
        // Unicode: the trailer in unit 5 of the page at 8192 ends at 8576.
        const int64_t unitEnd = 8192 + 6 * 64;
        const int64_t units = (c.cb + 16 + 63) / 64;
        const int64_t ib = unitEnd - units * 64;
        for (int64_t i = 0; i < c.cb && ib + i < unitEnd - 16; ++i)
            chunk[static_cast<size_t>(ib + i)] = static_cast<uint8_t>(i * 3 + 1);
        uint8_t* t = chunk.data() + unitEnd - 16;
        const uint64_t bid = 0x1234;
        WriteLE16(t, c.cb);
        WriteLE16(t + 2, static_cast<uint16_t>(ComputeSig64(static_cast<uint64_t>(ib), bid) ^ (c.goodSig ? 0 : 1)));
        const uint32_t crc = ComputeCRC(0, chunk.data() + ib, std::min<int64_t>(c.cb, 8192));
        WriteLE32(t + 4, crc ^ (c.goodCrc ? 0 : 1));
        WriteLE64(t + 8, bid);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("blocks.bin"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<qint64>(chunk.size()));
        out.close();
        CStoreFileHandle file;
        ASSERT_TRUE(file.Open(path));
        CRawScanner scanner;
        scanner.m_pFile = &file;
        ASSERT_TRUE(scanner.Run());
        const std::vector<CBlockEntry> blocks = ReadAll(scanner.m_blockLists);
        EXPECT_EQ(!blocks.empty(), c.accepted) << c.name;
        if (!blocks.empty()) {
            EXPECT_EQ(blocks[0].ib, 8448) << c.name;
            EXPECT_EQ(blocks[0].cb, 100) << c.name;
            EXPECT_EQ(blocks[0].bid, 0x1234) << c.name;
        }
    }
}

// A B-tree or map page whose own CRC holds is a page and holds no blocks;
// one whose CRC fails is what is left of a freed page that blocks were
// written over (its old trailer still in place), and the blocks ending in
// it are found: a deleted item's attachment data lay in such a one.
TEST(RawScannerTest, TypedPagesWhoseCrcFailsAreSearchedForBlocks)
{
    struct Case
    {
        const char* name;
        uint8_t ptype;
        bool crcHolds;
        bool found;
    };
    const Case cases[] = {
        {"BBT page", 0x80, true, false},
        {"BBT remains", 0x80, false, true},
        {"AMap page", 0x84, true, false},
        {"AMap remains", 0x84, false, true},
        {"NBT remains", 0x81, false, true},
    };
    for (const Case& c : cases) {
        // Unicode: a 100-byte block at 8448 whose trailer ends unit 5 of the
        // page at 8192 (8576); the page trailer's type at 496, CRC at 500.
        std::vector<uint8_t> chunk(16384, 0);
        uint8_t* page = chunk.data() + 8192;
        for (int i = 0; i < 100; ++i)
            chunk[static_cast<size_t>(8448 + i)] = static_cast<uint8_t>(i * 3 + 1);
        uint8_t* t = chunk.data() + 8576 - 16;
        WriteLE16(t, 100);
        WriteLE16(t + 2, ComputeSig64(8448, 0x1234));
        WriteLE32(t + 4, ComputeCRC(0, chunk.data() + 8448, 100));
        WriteLE64(t + 8, 0x1234);
        page[496] = page[497] = c.ptype;
        WriteLE32(page + 500, ComputeCRC(0, page, 496) ^ (c.crcHolds ? 0 : 1));
        CRawScanner scanner;
        scanner.ScanChunk(chunk.data(), static_cast<int64_t>(chunk.size()), 0);
        const std::vector<CBlockEntry> blocks = ReadAll(scanner.m_blockLists);
        ASSERT_EQ(blocks.size(), c.found ? 1u : 0u) << c.name;
        if (c.found) {
            EXPECT_EQ(blocks[0].ib, 8448) << c.name;
            EXPECT_EQ(blocks[0].bid, 0x1234) << c.name;
        }
    }
}

// Blocks proven only by their CRC wherever their bytes lie: in the chunk of
// the trailer, across the chunk boundary, or wholly in the chunk before.
TEST(RawScannerTest, CrcProvesBlocksAcrossChunkBoundaries)
{
    struct Placed
    {
        int64_t unitEnd;
        uint16_t cb;
    };
    const Placed placed[] = {{19264, 1000}, {65600, 8000}, {131200, 200}, {140032, 8192}};
    std::vector<uint8_t> file(3 * 65536, 0);
    std::vector<int64_t> starts;
    uint32_t x = 7;
    for (const Placed& p : placed) {
        const int64_t ib = p.unitEnd - (p.cb + 16 + 63) / 64 * 64;
        starts.push_back(ib);
        for (int64_t i = 0; i < p.cb; ++i) {
            x = x * 1103515245u + 12345u;
            file[static_cast<size_t>(ib + i)] = static_cast<uint8_t>(x >> 16);
        }
        uint8_t* t = file.data() + p.unitEnd - 16;
        WriteLE16(t, p.cb);
        WriteLE16(t + 2, static_cast<uint16_t>(ComputeSig64(static_cast<uint64_t>(ib), 0x88) ^ 1));
        WriteLE32(t + 4, ComputeCRC(0, file.data() + ib, p.cb));
        WriteLE64(t + 8, 0x88);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chunks.bin"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
    out.close();
    CStoreFileHandle handle;
    ASSERT_TRUE(handle.Open(path));
    CRawScanner scanner;
    scanner.m_pFile = &handle;
    ASSERT_TRUE(scanner.Run());
    std::vector<int64_t> found;
    for (const CBlockEntry& e : ReadAll(scanner.m_blockLists))
        found.push_back(e.ib);
    EXPECT_EQ(found, starts);
}

TEST(RawScannerTest, FindBlockGivesTheFirstCopyAndCopiesGivesAll)
{
    CRawScanner scanner;
    scanner.m_blockLists.Append({0x40, 0x9000, 120});
    scanner.m_blockLists.Append({0x10, 0x4400, 60});
    scanner.m_blockLists.Append({0x40, 0x5000, 80});
    int64_t ib = 0, cb = 0;
    ASSERT_TRUE(scanner.FindBlock(0x40, ib, cb));
    EXPECT_EQ(ib, 0x9000);
    EXPECT_EQ(cb, 120);
    CInt64List ibs, cbs;
    scanner.FindBlockCopies(0x40, ibs, cbs);
    ASSERT_EQ(ibs.GetCount(), 2u);
    EXPECT_EQ(ibs.GetAt(1), 0x5000);
    EXPECT_FALSE(scanner.FindBlock(0x44, ib, cb));
    // Entries appended after a lookup are seen by the next one.
    scanner.m_blockLists.Append({0x44, 0x6000, 10});
    EXPECT_TRUE(scanner.FindBlock(0x44, ib, cb));
}

// The index is sorted on disk in runs and merged; copies of one BID spread
// over many runs must still come back in append order, as a pass over the
// lists gives them, whatever the run size.
TEST(RawScannerTest, BlockIndexMergedFromRunsKeepsAppendOrder)
{
    CBlockEntryLists lists;
    std::map<int64_t, std::vector<int64_t>> expected;
    for (int64_t i = 0; i < 3000; ++i) {
        const int64_t bid = (i * 7919 % 97) * 4 + (i % 5 == 0 ? 0x100000000ll : 0);
        lists.Append({bid, 0x1000 + i * 64, static_cast<uint16_t>(i % 8000 + 1)});
        expected[bid].push_back(0x1000 + i * 64);
    }
    for (uint64_t runEntries : {1ull, 64ull, 999ull, 1ull << 16}) {
        CRawBlockIndex index(runEntries);
        ASSERT_TRUE(index.Build(lists)) << runEntries;
        EXPECT_EQ(index.GetCount(), 3000u);
        for (const auto& [bid, ibs] : expected) {
            CInt64List foundIbs, foundCbs;
            index.Find(bid, foundIbs, foundCbs);
            ASSERT_EQ(foundIbs.GetCount(), ibs.size()) << runEntries << " bid " << bid;
            for (size_t k = 0; k < ibs.size(); ++k) {
                EXPECT_EQ(foundIbs.GetAt(k), ibs[k]);
                EXPECT_EQ(foundCbs.GetAt(k), (ibs[k] - 0x1000) / 64 % 8000 + 1);
            }
        }
        CInt64List none, noneCb;
        index.Find(2, none, noneCb);
        index.Find(0x7FFFFFFFFFFFFFFFll, none, noneCb);
        EXPECT_TRUE(none.IsEmpty());
    }
}

namespace {

struct ScannedStore
{
    OpenedStore opened;
    CRawScanner scanner;
};

void RunOn(ScannedStore& s, ScanCancelCallback cancel = nullptr, void* data = nullptr)
{
    s.scanner.m_pFile = &s.opened.store->m_file;
    s.scanner.m_bAnsi = s.opened.store->IsAnsi();
    s.scanner.m_b4KPages = s.opened.store->m_b4KPages;
    s.scanner.m_pfnCancel = cancel;
    s.scanner.m_pCancelData = data;
    s.scanner.Run();
}

CStoreImage SmallStore(StoreLayout layout, std::map<uint64_t, uint64_t>* blocks = nullptr, bool compress = false)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    options.compress = compress;
    CStoreBuilder builder(options);
    const bool ansi = layout == StoreLayout::Ansi;
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QStringLiteral("Root"), 0, ansi));
    builder.AddNode(0x8022, kRootFolderNid, FolderContent(QStringLiteral("Top"), 0, ansi));
    builder.AddNode(0x200024, 0x8022, FolderContent(QStringLiteral("A message"), 0, ansi));
    CStoreImage image = builder.Build();
    if (blocks)
        *blocks = image.blockOffsets;
    return image;
}

} // namespace

// Every block the writer put down is found at its offset, in all layouts, and
// the NBT leaf's folder and message entries are collected.
TEST(RawScannerTest, ScanOfASyntheticStoreFindsEveryBlockAndNode)
{
    for (StoreLayout layout : {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K}) {
        std::map<uint64_t, uint64_t> blocks;
        ScannedStore s{OpenImage(SmallStore(layout, &blocks)), {}};
        RunOn(s);
        EXPECT_TRUE(s.scanner.GetWarning().isEmpty());
        // The lookups below answer from the index file, not from memory.
        EXPECT_TRUE(s.scanner.GetBlockIndex().IsBuilt());
        EXPECT_EQ(s.scanner.GetBlockIndex().GetCount(), s.scanner.m_blockLists.GetCount());
        for (const auto& [bid, ib] : blocks) {
            int64_t foundIb = 0, cb = 0;
            ASSERT_TRUE(s.scanner.FindBlock(bid, foundIb, cb)) << static_cast<int>(layout) << " bid " << bid;
            EXPECT_EQ(static_cast<uint64_t>(foundIb), ib);
        }
        EXPECT_EQ(s.scanner.m_folderLists.GetCount(), 2u) << static_cast<int>(layout);
        EXPECT_EQ(s.scanner.m_messageLists.GetCount(), 1u) << static_cast<int>(layout);
    }
}

namespace {

struct CancelAfter
{
    int polls = 0;
    int stopAt = 0;
};

uint8_t CountingCancel(void* data)
{
    auto* c = static_cast<CancelAfter*>(data);
    return ++c->polls > c->stopAt ? 1 : 0;
}

} // namespace

// Three whole chunks and 1000 bytes: the partial chunk's one whole page is
// scanned (also after a cancel), the 488 bytes behind it are not.
TEST(RawScannerTest, CancelStopsTheChunksButScansTheRest)
{
    const CNodeEntry tailMessage{0x200064, 0x50, 0x0, 0x8022, 1};
    const CNodeEntry cutMessage{0x200084, 0x60, 0x0, 0x8022, 1};
    for (bool cancelled : {false, true}) {
        CStoreImage image = SmallStore(StoreLayout::Unicode);
        const uint64_t whole = 3 * 65536;
        ASSERT_LT(image.bytes.size(), whole);
        image.bytes.resize(whole + 1000, 0);
        const std::vector<uint8_t> tail = UnicodeNbtLeaf({tailMessage}, 1);
        std::copy(tail.begin(), tail.end(), image.bytes.begin() + whole);
        const std::vector<uint8_t> cut = UnicodeNbtLeaf({cutMessage}, 1);
        std::copy(cut.begin(), cut.begin() + 488, image.bytes.begin() + whole + 512);
        ScannedStore s{OpenImage(image), {}};
        CancelAfter cancel{0, cancelled ? 0 : 1000};
        RunOn(s, &CountingCancel, &cancel);
        const std::vector<CNodeEntry> messages = ReadAll(s.scanner.m_messageLists);
        ASSERT_EQ(messages.size(), cancelled ? 1u : 2u);
        EXPECT_EQ(messages.back().nid, 0x200064);
        EXPECT_EQ(cancel.polls, cancelled ? 1 : 3);
    }
}

// A file that delivers less than its size (it shrank under us, or a read
// failed) ends the scan with a warning naming where; stale bytes are never
// scanned as if they lay further on.
TEST(RawScannerTest, ShortReadEndsTheScanWithAWarning)
{
    CStoreImage image = SmallStore(StoreLayout::Unicode);
    image.bytes.resize(4 * 65536, 0);
    ScannedStore s{OpenImage(image), {}};
    QFile::resize(s.opened.path, 65536 + 1000);
    s.scanner.m_pFile = &s.opened.store->m_file;
    EXPECT_FALSE(s.scanner.Run());
    EXPECT_EQ(s.scanner.GetWarning(), kRawScanReadErrorText.arg(65536 + 1000));
    EXPECT_FALSE(s.scanner.HasFailed()) << "what was found before stays usable";
}

// Progress every 20 chunks: position 100 * j / N and the byte counts.
TEST(RawScannerTest, ProgressEveryTwentyChunks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zeros.bin"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(out.resize(45 * 65536));
    out.close();
    CStoreFileHandle file;
    ASSERT_TRUE(file.Open(path));
    CStaticText info;
    CProgressCtrl progress;
    QStringList texts;
    QList<int> positions;
    QObject::connect(&info, &CStaticText::textChanged, [&](const QString& t) { texts.append(t); });
    QObject::connect(&progress, &CProgressCtrl::posChanged, [&](int pos) { positions.append(pos); });
    progress.SetPos(50);
    positions.clear();
    CRawScanner scanner;
    scanner.m_pFile = &file;
    scanner.m_pInfoText = &info;
    scanner.m_pProgress = &progress;
    ASSERT_TRUE(scanner.Run());
    EXPECT_EQ(positions, (QList<int>{0, 44, 88}));
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], QStringLiteral("Processing : 1310720 of 2949120"));
}

// A block found by its trailer in a 4K file inflates to the size its trailer
// records, the size the BBT gives a live block; a trailer field of zero, or a
// trailer the file does not hold, leaves the block as stored.
TEST(RawScannerTest, FoundBlocksOf4KFilesTakeTheirInflatedSizeFromTheTrailer)
{
    std::map<uint64_t, uint64_t> blocks;
    CStoreImage image = SmallStore(StoreLayout::Unicode4K, &blocks, true);
    const auto trailerField = [&](uint64_t bid) {
        const uint64_t cb = ReadLE16(image.bytes.data() + image.bbtEntryOffsets.at(bid) + 16);
        return image.bytes.data() + blocks.at(bid) + (cb + 24 + 511) / 512 * 512 - 24 + 18;
    };
    uint64_t compressed = 0;
    uint64_t zeroed = 0;
    std::map<uint64_t, int64_t> inflated;
    for (const auto& [bid, entry] : image.bbtEntryOffsets) {
        const uint16_t cb = ReadLE16(image.bytes.data() + entry + 16);
        const uint16_t cbInflated = ReadLE16(image.bytes.data() + entry + 18);
        inflated[bid] = cbInflated;
        if (cb == cbInflated)
            continue;
        if (compressed == 0)
            compressed = bid;
        else if (zeroed == 0)
            zeroed = bid;
    }
    ASSERT_NE(zeroed, 0u) << "two compressed blocks";
    WriteLE16(trailerField(zeroed), 0);
    ScannedStore s{OpenImage(image), {}};
    RunOn(s);
    for (const auto& [bid, cbInflated] : inflated) {
        CBlockRef block;
        ASSERT_TRUE(s.scanner.FindBlock(bid, block)) << bid;
        EXPECT_EQ(block.cbInflated, bid == zeroed ? block.cb : cbInflated) << bid;
    }
    // An entry whose trailer would lie past the end of the file.
    const int64_t end = static_cast<int64_t>(image.bytes.size());
    s.scanner.m_blockLists.Append({0x7FFFFFF0, end - 512, 600});
    CBlockRef beyond;
    ASSERT_TRUE(s.scanner.FindBlock(0x7FFFFFF0, beyond));
    EXPECT_EQ(beyond.cbInflated, 600);
    EXPECT_NE(compressed, 0u);
}
