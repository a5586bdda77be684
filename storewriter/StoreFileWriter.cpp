/*
 * Streams a Unicode store to disk as the builder makes it. Each block is placed through the
 * allocation maps, sealed where it will lie, and gathered into runs of adjacent bytes that reach
 * the file in large writes. Its BBT entry goes to a spill file, or to memory. Finish writes the
 * last run, sorts the entries by BID and writes the BBT and NBT a leaf page at a time. It then
 * writes the map pages, syncs, writes the header over the zeros and closes. Create must come
 * first; after a failure, later writes are skipped and the first error is kept.
 */
#include "StoreFileWriter.h"
#include "WriteAllAt.h"

#include "platform/LittleEndian.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The engine writes Unicode files of 512-byte pages.
const CPageSealer kSealer(kUnicodePageLayout, false);
// A gathered run is written once it holds this much.
constexpr size_t kMaxPendingBytes = size_t(1) << 20;

} // namespace

CStoreFileWriter::CStoreFileWriter() = default;

CStoreFileWriter::~CStoreFileWriter()
{
    // Finish closes the file and sets m_fd to -1, so the descriptor is closed only once.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CStoreFileWriter::Create(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Mail is private: the store is the user's alone, as every other output.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    // When the spill cannot open, IsOpen is false and PutBlock keeps every entry in m_blocks
    // instead.
    m_blockSpill.Open(QFileInfo(path).absolutePath());
    // The header stays zeros until the file is whole.
    const std::vector<uint8_t> zeros(kStoreHeaderSize, 0);
    WriteAt(0, zeros.data(), zeros.size());
    return !m_failed;
}

void CStoreFileWriter::WriteAt(uint64_t ib, const uint8_t* bytes, size_t size)
{
    // After the first failure nothing more is written, but m_eof still advances, so placement and
    // Size stay consistent.
    if (!m_failed && WriteAllAt(m_fd, bytes, size, ib) != size)
        NoteFailure(errno);
    m_eof = std::max<uint64_t>(m_eof, ib + size);
}

void CStoreFileWriter::NoteFailure(int error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_error = error;
}

uint64_t CStoreFileWriter::Place(uint64_t size, uint32_t align)
{
    // Even before anything is written, nothing is placed below the header's bytes.
    return m_maps.Place(std::max<uint64_t>(m_eof, kStoreHeaderSize), size, align);
}

uint8_t* CStoreFileWriter::Gather(uint64_t ib, uint64_t size)
{
    // A block joins the run only when it starts exactly where the run ends. A run at 0x4000
    // holding 512 bytes takes 0x4200; 0x4400 flushes first. The size check comes before adding, so
    // a run can pass 1 MiB by one block.
    if (!m_pending.empty() && (ib != m_pendingAt + m_pending.size() || m_pending.size() >= kMaxPendingBytes))
        Flush();
    if (m_pending.empty())
        m_pendingAt = ib;
    const size_t at = m_pending.size();
    // The resize zero-fills the new room and may reallocate, so the returned pointer is good only
    // until the next Gather or Flush.
    m_pending.resize(at + size, 0);
    // The file's size counts what is placed: the next block goes after it.
    m_eof = std::max<uint64_t>(m_eof, ib + size);
    return m_pending.data() + at;
}

bool CStoreFileWriter::Flush()
{
    if (!m_pending.empty()) {
        WriteAt(m_pendingAt, m_pending.data(), m_pending.size());
        m_pending.clear();
    }
    return !m_failed;
}

void CStoreFileWriter::PutBlock(uint64_t bid, const std::vector<uint8_t>& bytes, uint32_t cbInflated)
{
    if (m_fd < 0)
        return;
    const uint64_t size = kSealer.BlockSpan(bytes.size());
    const uint64_t ib = Place(size, kSealer.Layout().blockAlign);
    uint8_t* out = Gather(ib, size);
    std::copy(bytes.begin(), bytes.end(), out);
    // The payload is copied into place first; SealBlock then completes the span in the buffer,
    // using its final offset ib.
    kSealer.SealBlock(out, size, ib, bid, bytes, cbInflated);
    // cb is the stored length cut to 16 bits; Finish gives it as both sizes of the BBT entry.
    const BlockEntry entry{bid, ib, static_cast<uint16_t>(bytes.size())};
    if (m_blockSpill.IsOpen())
        m_blockSpill.Append(&entry, sizeof entry);
    else
        m_blocks.push_back(entry);
}

bool CStoreFileWriter::LoadSpilledBlocks()
{
    if (!m_blockSpill.IsOpen())
        return true;
    // Spilled entries are appended after any already in memory; Finish sorts them all afterwards.
    const size_t count = m_blockSpill.Size() / sizeof(BlockEntry);
    const size_t kept = m_blocks.size();
    m_blocks.resize(kept + count);
    return m_blockSpill.Read(0, m_blocks.data() + kept, count * sizeof(BlockEntry));
}

uint64_t CStoreFileWriter::WritePage(const std::vector<CBtreeEntry>& entries, size_t from, size_t to, bool bbt,
                                     uint8_t level, uint64_t& bid)
{
    const BtreePageLayout& layout = kSealer.Layout();
    const uint64_t ib = Place(layout.pageSize, layout.pageSize);
    // Page BIDs step by 4 from m_nextBidIndex << 2. With m_nextBidIndex 10 that start is 40, so
    // the pages get 44, 48 and so on.
    bid = m_nextPageBid += 4;
    std::vector<uint8_t> page(layout.pageSize, 0);
    kSealer.FillBtreePage(page.data(), entries, from, to, bbt, level);
    kSealer.SealBtreePage(page.data(), ib, bbt, bid);
    WriteAt(ib, page.data(), page.size());
    return ib;
}

uint64_t CStoreFileWriter::WriteTreeOf(size_t count, bool bbt, const std::function<CBtreeEntry()>& next,
                                       uint64_t& rootBid)
{
    const size_t capacity = bbt ? kSealer.Layout().otherMax : kSealer.Layout().nbtLeafMax;
    std::vector<CBtreeEntry> leaf;
    std::vector<CBtreeEntry> parents;
    size_t done = 0;
    // The do-while writes one empty leaf when count is 0, so every tree has a root. With capacity
    // 20 and count 45, the leaves hold 20, 20 and 5 entries.
    do {
        leaf.clear();
        for (; leaf.size() < capacity && done < count; ++done)
            leaf.push_back(next());
        uint64_t bid = 0;
        const uint64_t ib = WritePage(leaf, 0, leaf.size(), bbt, 0, bid);
        rootBid = bid;
        parents.push_back(kSealer.IndexEntry(leaf.empty() ? 0 : leaf.front().key, bid, ib));
    } while (done < count);
    // With a single leaf, that leaf is the root and its BID is already in rootBid.
    if (parents.size() == 1)
        return kSealer.ChildIbOf(parents.front());
    return kSealer.BuildTree(
        std::move(parents), bbt,
        [&](const std::vector<CBtreeEntry>& level, size_t from, size_t to, uint8_t depth, uint64_t& bid) {
            return WritePage(level, from, to, bbt, depth, bid);
        },
        rootBid, 1);
}

bool CStoreFileWriter::Finish(const CStoreBuilder& builder)
{
    if (m_fd < 0)
        return false;
    // The gathered blocks must reach the file first: tree pages bypass the run and are placed
    // after m_eof.
    Flush();
    m_nextPageBid = builder.m_nextBidIndex << 2;

    // The spill file keeps no cause of its own.
    if (!LoadSpilledBlocks())
        NoteFailure(0);
    // Leaves are filled in call order and indexed by their first key, so the entries must be in
    // BID order.
    std::sort(m_blocks.begin(), m_blocks.end(), [](const BlockEntry& a, const BlockEntry& b) { return a.bid < b.bid; });
    size_t block = 0;
    uint64_t bbtRootBid = 0;
    const uint64_t bbtRoot = WriteTreeOf(m_blocks.size(), true, [&] {
        const BlockEntry& entry = m_blocks[block++];
        return kSealer.BbtEntry(entry.bid, entry.ib, entry.cb, entry.cb);
    }, bbtRootBid);
    // Swapping with an empty vector frees the entries' memory, which a clear would keep.
    std::vector<BlockEntry>().swap(m_blocks);

    // m_nodes is a std::map, so it already yields nodes in NID order.
    auto node = builder.m_nodes.begin();
    uint64_t nbtRootBid = 0;
    const uint64_t nbtRoot = WriteTreeOf(builder.m_nodes.size(), false, [&] {
        const CBtreeEntry entry = kSealer.NbtEntry(node->first, node->second.bidData, node->second.bidSub,
                                                   node->second.parentNid);
        ++node;
        return entry;
    }, nbtRootBid);

    for (CAllocationMaps::MapPage& map : m_maps.Finish(m_eof)) {
        std::vector<uint8_t> page(kSealer.Layout().pageSize, 0);
        std::copy(map.data.begin(), map.data.end(), page.begin());
        kSealer.SealMapPage(page.data(), map.ib, map.ptype);
        WriteAt(map.ib, page.data(), page.size());
    }
    // Everything the header points at is on disk before the header says so.
    if (!m_failed && ::fdatasync(m_fd) != 0)
        NoteFailure(errno);
    WriteHeader(builder, nbtRoot, nbtRootBid, bbtRoot, bbtRootBid);
    // A drive may report a failed write only at the close.
    if (::close(m_fd) != 0)
        NoteFailure(errno);
    m_fd = -1;
    return !m_failed;
}

void CStoreFileWriter::WriteHeader(const CStoreBuilder& builder, uint64_t nbtRoot, uint64_t nbtRootBid,
                                   uint64_t bbtRoot, uint64_t bbtRootBid)
{
    CStoreHeaderFields fields;
    fields.nextBlockBid = (builder.m_nextBidIndex + 1) << 2;
    fields.nextPageBid = m_nextPageBid + 4;
    fields.nextNidIndexes.assign(kNidTypeCount, kFirstNidIndex);
    for (const auto& entry : builder.m_nodes) {
        // The low 5 bits select the NID type. NID 0x122 is type 2, index 9, so its slot becomes at
        // least 10; types without nodes keep kFirstNidIndex.
        uint32_t& slot = fields.nextNidIndexes[entry.first & 0x1F];
        slot = std::max(slot, (entry.first >> 5) + 1);
    }
    fields.eof = m_eof;
    fields.lastAMap = m_maps.LastAMap();
    fields.amapFree = m_maps.AMapFree();
    fields.nbtRoot = nbtRoot;
    fields.nbtRootBid = nbtRootBid;
    fields.bbtRoot = bbtRoot;
    fields.bbtRootBid = bbtRootBid;
    fields.fmap = &m_maps.HeaderFMap();
    fields.crypt = builder.m_options.crypt;
    std::vector<uint8_t> header(CPageSealer::kHeaderBytes, 0);
    kSealer.WriteHeader(header.data(), fields);
    const uint64_t eof = m_eof;
    WriteAt(0, header.data(), header.size());
    // m_eof is restored so the header write leaves Size unchanged.
    m_eof = eof;
}
