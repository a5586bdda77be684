#include "StoreFileWriter.h"

#include "platform/LittleEndian.h"
#include "store/BtreePageLayout.h"
#include "store/PstChecksums.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kHeaderSize = 0x4400;
constexpr uint32_t kHeaderCrcStart = 8;
constexpr uint32_t kHeaderPartialCrcBytes = 471;
constexpr uint32_t kHeaderFullCrcBytes = 516;
constexpr uint32_t kNidTypeCount = 32;
constexpr uint32_t kFirstNidIndex = 0x400;
constexpr uint16_t kBlockRefCount = 2;
const BtreePageLayout& kLayout = kUnicodePageLayout;

uint64_t AlignUp(uint64_t value, uint64_t align)
{
    return (value + align - 1) / align * align;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int width)
{
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(width));
    if (width == 2)
        WriteLE16(out.data() + at, static_cast<uint16_t>(value));
    else if (width == 4)
        WriteLE32(out.data() + at, static_cast<uint32_t>(value));
    else
        WriteLE64(out.data() + at, value);
}

} // namespace

CStoreFileWriter::CStoreFileWriter() = default;

CStoreFileWriter::~CStoreFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CStoreFileWriter::Create(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    // The header stays zeros until the file is whole.
    const std::vector<uint8_t> zeros(kHeaderSize, 0);
    WriteAt(0, zeros.data(), zeros.size());
    return !m_failed;
}

void CStoreFileWriter::WriteAt(uint64_t ib, const uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (!m_failed && done < size) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(ib + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_failed = true;
        else
            done += static_cast<size_t>(n);
    }
    m_eof = std::max<uint64_t>(m_eof, ib + size);
}

uint64_t CStoreFileWriter::Place(uint64_t size, uint32_t align)
{
    return m_maps.Place(std::max<uint64_t>(m_eof, kHeaderSize), size, align);
}

// Trailer: cb, wSig, CRC, BID, as the block's own search in a raw file
// expects them.
void CStoreFileWriter::PutBlock(uint64_t bid, const std::vector<uint8_t>& bytes, uint32_t cbInflated)
{
    if (m_fd < 0)
        return;
    const uint64_t size = AlignUp(bytes.size() + kLayout.trailerSize, kLayout.blockAlign);
    const uint64_t ib = Place(size, kLayout.blockAlign);
    std::vector<uint8_t> out(size, 0);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    uint8_t* trailer = out.data() + size - kLayout.trailerSize;
    WriteLE16(trailer, static_cast<uint16_t>(bytes.size()));
    WriteLE16(trailer + 2, ComputeSig64(ib, bid));
    WriteLE32(trailer + 4, ComputeCRC(0, bytes.data(), bytes.size()));
    WriteLE64(trailer + 8, bid);
    WriteAt(ib, out.data(), out.size());
    m_blocks.push_back({bid, ib, static_cast<uint16_t>(bytes.size())});
}

// Page trailer: ptype twice, wSig, the CRC of everything before the
// trailer, the page's BID. Map pages carry no signature and are their own BID.
void CStoreFileWriter::SealPage(std::vector<uint8_t>& page, uint64_t ib, uint8_t ptype, uint64_t bid,
                                uint16_t sig) const
{
    uint8_t* trailer = page.data() + kLayout.ptypeOffset;
    trailer[0] = ptype;
    trailer[1] = ptype;
    WriteLE16(trailer + 2, sig);
    WriteLE32(trailer + 4, ComputeCRC(0, page.data(), kLayout.ptypeOffset));
    WriteLE64(trailer + 8, bid);
}

uint64_t CStoreFileWriter::WritePage(const std::vector<PageEntry>& entries, size_t from, size_t to, bool bbt,
                                     uint8_t level, uint64_t& bid)
{
    const uint64_t ib = Place(kLayout.pageSize, kLayout.pageSize);
    bid = m_nextPageBid += 4;
    std::vector<uint8_t> page(kLayout.pageSize, 0);
    const bool nbtLeaf = !bbt && level == 0;
    const uint8_t cbEnt = nbtLeaf ? kLayout.nbtLeafCbEnt : kLayout.otherCbEnt;
    for (size_t i = from; i < to; ++i)
        std::copy(entries[i].bytes.begin(), entries[i].bytes.end(), page.begin() + static_cast<std::ptrdiff_t>((i - from) * cbEnt));
    uint8_t* counts = page.data() + kLayout.countsOffset;
    counts[0] = static_cast<uint8_t>(to - from);
    counts[1] = static_cast<uint8_t>(nbtLeaf ? kLayout.nbtLeafMax : kLayout.otherMax);
    counts[2] = cbEnt;
    counts[3] = level;
    SealPage(page, ib, bbt ? kPtypeBbt : kPtypeNbt, bid, ComputeSig64(ib, bid));
    WriteAt(ib, page.data(), page.size());
    return ib;
}

// Leaves first, then a level of (first key, BREF) entries over them until
// one page holds the level: the root.
uint64_t CStoreFileWriter::WriteTree(std::vector<PageEntry> entries, bool bbt, uint64_t& rootBid)
{
    uint8_t level = 0;
    while (true) {
        const size_t capacity = (!bbt && level == 0) ? kLayout.nbtLeafMax : kLayout.otherMax;
        std::vector<PageEntry> parents;
        uint64_t lastIb = 0;
        for (size_t at = 0; at < entries.size() || at == 0; at += capacity) {
            const size_t end = std::min(entries.size(), at + capacity);
            uint64_t bid = 0;
            lastIb = WritePage(entries, at, end, bbt, level, bid);
            rootBid = bid;
            std::vector<uint8_t> e;
            const uint64_t key = entries.empty() ? 0 : entries[at].key;
            Put(e, key, 8);
            Put(e, bid, 8);
            Put(e, lastIb, 8);
            parents.push_back({key, std::move(e)});
            if (entries.empty())
                break;
        }
        if (parents.size() == 1)
            return lastIb;
        entries = std::move(parents);
        ++level;
    }
}

bool CStoreFileWriter::Finish(const CStoreBuilder& builder)
{
    if (m_fd < 0)
        return false;
    m_nextPageBid = builder.m_nextBidIndex << 2;

    std::sort(m_blocks.begin(), m_blocks.end(), [](const BlockEntry& a, const BlockEntry& b) { return a.bid < b.bid; });
    std::vector<PageEntry> bbt;
    bbt.reserve(m_blocks.size());
    for (const BlockEntry& block : m_blocks) {
        std::vector<uint8_t> e;
        Put(e, block.bid, 8);
        Put(e, block.ib, 8);
        Put(e, block.cb, 2);
        Put(e, kBlockRefCount, 2);
        e.resize(kLayout.otherCbEnt, 0);
        bbt.push_back({block.bid, std::move(e)});
    }
    uint64_t bbtRootBid = 0;
    const uint64_t bbtRoot = WriteTree(std::move(bbt), true, bbtRootBid);

    std::vector<PageEntry> nbt;
    for (const auto& [nid, node] : builder.m_nodes) {
        std::vector<uint8_t> e;
        Put(e, nid, 8);
        Put(e, node.bidData, 8);
        Put(e, node.bidSub, 8);
        Put(e, node.parentNid, 4);
        e.resize(kLayout.nbtLeafCbEnt, 0);
        nbt.push_back({nid, std::move(e)});
    }
    uint64_t nbtRootBid = 0;
    const uint64_t nbtRoot = WriteTree(std::move(nbt), false, nbtRootBid);

    for (CAllocationMaps::MapPage& map : m_maps.Finish(m_eof)) {
        std::vector<uint8_t> page(kLayout.pageSize, 0);
        std::copy(map.data.begin(), map.data.end(), page.begin());
        SealPage(page, map.ib, map.ptype, map.ib, 0);
        WriteAt(map.ib, page.data(), page.size());
    }
    // Everything the header points at is on disk before the header says so.
    if (!m_failed && ::fdatasync(m_fd) != 0)
        m_failed = true;
    WriteHeader(builder, nbtRoot, nbtRootBid, bbtRoot, bbtRootBid);
    if (::close(m_fd) != 0)
        m_failed = true;
    m_fd = -1;
    return !m_failed;
}

void CStoreFileWriter::WriteHeader(const CStoreBuilder& builder, uint64_t nbtRoot, uint64_t nbtRootBid,
                                   uint64_t bbtRoot, uint64_t bbtRootBid)
{
    std::vector<uint8_t> header(kHeaderFullCrcBytes + kHeaderCrcStart + 64, 0);
    uint8_t* h = header.data();
    h[0] = '!'; h[1] = 'B'; h[2] = 'D'; h[3] = 'N';
    h[8] = 'S';
    h[9] = 'M';
    WriteLE16(h + 10, 23); // wVer: Unicode
    WriteLE16(h + 12, 19);
    h[14] = 1; // bPlatformCreate
    h[15] = 1; // bPlatformAccess
    std::vector<uint32_t> nids(kNidTypeCount, kFirstNidIndex);
    for (const auto& entry : builder.m_nodes) {
        uint32_t& slot = nids[entry.first & 0x1F];
        slot = std::max(slot, (entry.first >> 5) + 1);
    }
    WriteLE64(h + 32, m_nextPageBid + 4);
    WriteLE32(h + 40, 1); // dwUnique
    for (uint32_t t = 0; t < kNidTypeCount; ++t)
        WriteLE32(h + 44 + 4 * t, nids[t]);
    WriteLE64(h + 184, m_eof);
    WriteLE64(h + 192, m_maps.LastAMap());
    WriteLE64(h + 200, m_maps.AMapFree());
    WriteLE64(h + 216, nbtRootBid);
    WriteLE64(h + 224, nbtRoot);
    WriteLE64(h + 232, bbtRootBid);
    WriteLE64(h + 240, bbtRoot);
    h[248] = 2; // fAMapValid
    const std::vector<uint8_t>& fmap = m_maps.HeaderFMap();
    std::copy(fmap.begin(), fmap.end(), h + 256);
    std::fill(h + 384, h + 512, 0xFF); // rgbFP
    h[512] = 0x80;
    h[513] = static_cast<uint8_t>(builder.m_options.crypt);
    WriteLE64(h + 516, (builder.m_nextBidIndex + 1) << 2);
    WriteLE32(h + 524, ComputeCRC(0, h + kHeaderCrcStart, kHeaderFullCrcBytes));
    WriteLE32(h + 4, ComputeCRC(0, h + kHeaderCrcStart, kHeaderPartialCrcBytes));
    const uint64_t eof = m_eof;
    WriteAt(0, header.data(), header.size());
    m_eof = eof;
}
