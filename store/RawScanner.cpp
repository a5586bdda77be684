#include "store/RawScanner.h"

#include "platform/LittleEndian.h"
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "store/BtreePageLayout.h"
#include "store/PstChecksums.h"
#include "store/StoreFileHandle.h"
#include "store/StoreIds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kPtypeLastMap = 0x86;
constexpr int64_t kProgressEveryChunks = 20;
constexpr uint32_t kMaxSmallPageBlock = 8192;
constexpr uint32_t kNoPageType = 0x100;
constexpr int64_t kCrcUnit = 64;
// The scan keeps the running CRC at every span boundary; a CRC at a point in
// between continues from the span's start over the few bytes up to it.
constexpr int64_t kCrcSpan = 512;

// The page figures plus what the scan needs to recognise pages and block
// trailers on their own, without a B-tree leading to them.
struct RawLayout : BtreePageLayout
{
    bool ptypeRepeated;
    uint32_t entryArea;      // bytes of entry slots in a 512-byte page
    uint32_t trailerCb;      // trailer field offsets within a block alignment unit
    uint32_t trailerSig;
    uint32_t trailerBid;
    uint32_t trailerCrc;
    uint32_t trailerInflated;  // 4K trailers only
    uint32_t pageCrc;          // dwCRC of the page trailer, over the bytes before ptype
};

constexpr RawLayout kAnsiRaw{kAnsiPageLayout, true, 496, 52, 54, 56, 60, 0, 508};
constexpr RawLayout kUnicodeRaw{kUnicodePageLayout, true, 488, 48, 50, 56, 52, 0, 500};
constexpr RawLayout k4KRaw{k4KPageLayout, false, 4096, 488, 490, 496, 492, 506, 4076};

const RawLayout& RawLayoutFor(bool is4K, bool ansi)
{
    return is4K ? k4KRaw : (ansi ? kAnsiRaw : kUnicodeRaw);
}

CNodeEntry ReadRawNbtEntry(const uint8_t* e, bool ansi)
{
    // NIDs are widened as signed values; BIDs without sign.
    CNodeEntry entry;
    entry.nid = static_cast<int32_t>(ReadLE32(e));
    if (ansi) {
        entry.bidData = ReadLE32(e + 4);
        entry.bidSub = ReadLE32(e + 8);
        entry.nidParent = static_cast<int32_t>(ReadLE32(e + 12));
    } else {
        entry.bidData = static_cast<int64_t>(ReadLE64(e + 8));
        entry.bidSub = static_cast<int64_t>(ReadLE64(e + 16));
        entry.nidParent = static_cast<int32_t>(ReadLE32(e + 24));
    }
    return entry;
}

bool SameEntry(const CNodeEntry& a, const CNodeEntry& b)
{
    return a.nid == b.nid && a.bidData == b.bidData && a.bidSub == b.bidSub && a.nidParent == b.nidParent;
}

} // namespace

// The chunk buffers are made when a scan runs: every store has a scanner,
// and most never scan (each compose worker's store, a store opened whole).
CRawScanner::CRawScanner() = default;

CRawScanner::~CRawScanner() = default;

bool CRawScanner::PollCancel() const
{
    return m_pfnCancel && m_pfnCancel(m_pCancelData) != 0;
}

bool CRawScanner::HasFailed() const
{
    return m_folderLists.IsFailed() || m_messageLists.IsFailed() || m_blockLists.IsFailed();
}

void CRawScanner::ShowProgress(int64_t chunk, int64_t chunks)
{
    if (m_pProgress)
        m_pProgress->SetPos(static_cast<int>(chunk * 100 / chunks));
    if (m_pInfoText)
        m_pInfoText->SetWindowText(kRawScanProgressFormat.arg(chunk * m_cbChunk).arg(chunks * m_cbChunk));
}

// Scans only the bytes the read delivered; a short read means the file
// could not be read there, and the scan ends with a warning instead of
// scanning stale bytes as if they lay at this offset.
bool CRawScanner::ScanWholeChunk(int64_t offset, int64_t length)
{
    std::swap(m_chunk, m_previousChunk);
    m_previousOffset = m_chunkOffset;
    m_previousLength = m_chunkLength;
    const uint64_t got = m_pFile->ReadAt(static_cast<uint64_t>(offset), m_chunk.data(), static_cast<uint64_t>(length));
    m_chunkOffset = offset;
    m_chunkLength = static_cast<int64_t>(got);
    ComputeSpanPrefixes();
    ScanChunk(m_chunk.data(), m_chunkLength, offset);
    if (static_cast<int64_t>(got) < length) {
        m_strWarning = kRawScanReadErrorText.arg(offset + static_cast<int64_t>(got));
        return false;
    }
    if (HasFailed()) {
        m_strWarning = kRawScanListErrorText;
        return false;
    }
    return true;
}

bool CRawScanner::Run()
{
    m_strWarning.clear();
    if (!m_pFile || !m_pFile->IsOpen())
        return true;
    if (HasFailed()) {
        m_strWarning = kRawScanListErrorText;
        return false;
    }
    m_cbFile = static_cast<int64_t>(m_pFile->Size());
    m_chunk.assign(static_cast<size_t>(m_cbChunk), 0);
    m_previousChunk.assign(static_cast<size_t>(m_cbChunk), 0);
    const int64_t chunks = m_cbFile / m_cbChunk;
    const int64_t rest = m_cbFile % m_cbChunk;
    m_chunkOffset = m_previousOffset = -1;
    m_chunkLength = m_previousLength = 0;
    bool ok = true;
    for (int64_t j = 0; j < chunks && ok; ++j) {
        if (PollCancel())
            break;
        if (j % kProgressEveryChunks == 0)
            ShowProgress(j, chunks);
        ok = ScanWholeChunk(j * m_cbChunk, m_cbChunk);
    }
    if (ok && rest != 0)
        ok = ScanWholeChunk(m_cbFile - rest, rest);
    m_chunkOffset = m_previousOffset = -1;
    BuildBlockIndex();
    return ok;
}

void CRawScanner::ScanChunk(const uint8_t* buffer, int64_t size, int64_t offset)
{
    const int64_t pageSize = m_b4KPages ? 4096 : 512;
    for (int64_t k = 0; k < size / pageSize; ++k) {
        m_ibPage = offset + k * pageSize;
        ScanPage(buffer + k * pageSize, static_cast<uint32_t>(pageSize));
    }
}

uint32_t CRawScanner::PageTypeOf(const uint8_t* page) const
{
    const RawLayout& layout = RawLayoutFor(m_b4KPages, m_bAnsi != 0);
    const uint8_t type = page[layout.ptypeOffset];
    if (layout.ptypeRepeated && page[layout.ptypeOffset + 1] != type)
        return kNoPageType;
    return type;
}

void CRawScanner::ScanPage(const uint8_t* page, uint32_t pageSize)
{
    const uint32_t type = PageTypeOf(page);
    if (type == kPtypeNbt)
        CollectNbtEntries(page);
    // A page freed and partly written over by blocks keeps its old trailer,
    // type and all, in bytes no block uses; its CRC no longer holds. The
    // blocks that now end in its units (those of deleted items too) are
    // found as in any other page, else their data is lost to recovery.
    if (type < kPtypeBbt || type > kPtypeLastMap || !PageCrcHolds(page))
        FindBlockTrailers(page, pageSize);
}

bool CRawScanner::PageCrcHolds(const uint8_t* page) const
{
    const RawLayout& layout = RawLayoutFor(m_b4KPages, m_bAnsi != 0);
    return ComputeCRC(0, page, layout.ptypeOffset) == ReadLE32(page + layout.pageCrc);
}

bool CRawScanner::CheckBtPage(const uint8_t* page, bool isBbt, CRawPageCounts& counts)
{
    const RawLayout& layout = RawLayoutFor(m_b4KPages, m_bAnsi != 0);
    const uint8_t* c = page + layout.countsOffset;
    if (layout.wideCounts) {
        counts = {ReadLE16(c), ReadLE16(c + 2), c[4], c[5]};
        m_counts4K = counts;
    } else {
        counts = {c[0], c[1], c[2], c[3]};
    }
    const bool nbtLeaf = counts.cLevel == 0 && !isBbt;
    if (counts.cEntMax != (nbtLeaf ? layout.nbtLeafMax : layout.otherMax)
        || counts.cbEnt != (nbtLeaf ? layout.nbtLeafCbEnt : layout.otherCbEnt) || counts.cEnt > counts.cEntMax)
        return false;
    // Small pages are read through every slot of their entry area, stale
    // slots behind the live entries included: they name deleted nodes.
    if (!layout.wideCounts)
        counts.cEnt = static_cast<uint16_t>(layout.entryArea / counts.cbEnt);
    else if (static_cast<uint32_t>(counts.cEnt) * counts.cbEnt > layout.pageSize)
        counts.cEnt = static_cast<uint16_t>(layout.pageSize / counts.cbEnt);
    return true;
}

void CRawScanner::CollectNbtEntries(const uint8_t* page)
{
    CRawPageCounts counts;
    if (!CheckBtPage(page, false, counts) || counts.cLevel != 0)
        return;
    const bool ansi = m_bAnsi != 0;
    CNodeEntry previous{0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < counts.cEnt; ++i) {
        const CNodeEntry entry = ReadRawNbtEntry(page + i * counts.cbEnt, ansi);
        if (SameEntry(entry, previous))
            continue;
        previous = entry;
        const uint32_t type = NidType(static_cast<uint32_t>(entry.nid));
        if (type == kNidTypeNormalFolder)
            m_folderLists.Append(entry);
        else if (type == kNidTypeNormalMessage)
            m_messageLists.Append(entry);
    }
}

void CRawScanner::FindBlockTrailers(const uint8_t* page, uint32_t pageSize)
{
    const RawLayout& layout = RawLayoutFor(m_b4KPages, m_bAnsi != 0);
    const bool ansi = m_bAnsi != 0;
    const int64_t unit = layout.blockAlign;
    for (uint32_t u = 0; u < pageSize / layout.blockAlign; ++u) {
        const uint8_t* t = page + u * layout.blockAlign;
        const uint32_t cb = ReadLE16(t + layout.trailerCb);
        if (cb == 0)
            continue;
        const int64_t bid = ansi ? static_cast<int64_t>(ReadLE32(t + layout.trailerBid))
                                 : static_cast<int64_t>(ReadLE64(t + layout.trailerBid));
        if (m_b4KPages ? bid <= 0 : cb > kMaxSmallPageBlock)
            continue;
        const int64_t unitEnd = m_ibPage + u * unit + unit;
        if (unitEnd - cb <= 0)
            continue;
        const int64_t units = (cb + layout.trailerSize + unit - 1) / unit;
        const int64_t ib = unitEnd - units * unit;
        if (ib < 0)
            continue;
        const uint16_t wSig = ReadLE16(t + layout.trailerSig);
        const uint16_t sig = ansi ? ComputeSig(static_cast<uint32_t>(ib), static_cast<uint32_t>(bid))
                                  : ComputeSig64(static_cast<uint64_t>(ib), static_cast<uint64_t>(bid));
        if (wSig != sig && !VerifyBlockCrc(ib, cb, ReadLE32(t + layout.trailerCrc)))
            continue;
        m_blockLists.Append({bid, ib, static_cast<uint16_t>(cb)});
    }
}

// Only the spans' CRCs are taken for every chunk; the CRCs at the unit
// boundaries a candidate block needs follow from them on demand, so bytes
// that hold no candidate cost one pass of the fast CRC and nothing more.
void CRawScanner::ComputeSpanPrefixes()
{
    std::swap(m_spanPrefixes, m_previousSpanPrefixes);
    const bool continues = m_previousOffset >= 0 && m_previousOffset + m_previousLength == m_chunkOffset
                        && m_previousLength % kCrcSpan == 0 && !m_previousSpanPrefixes.empty();
    const size_t spans = static_cast<size_t>(m_chunkLength / kCrcSpan);
    m_spanPrefixes.resize(spans + 1);
    uint32_t crc = continues ? m_previousSpanPrefixes.back() : 0;
    m_spanPrefixes[0] = crc;
    for (size_t k = 0; k < spans; ++k) {
        crc = ComputeCRC(crc, m_chunk.data() + k * kCrcSpan, kCrcSpan);
        m_spanPrefixes[k + 1] = crc;
    }
    if (!continues)
        m_previousSpanPrefixes.clear();
}

const uint8_t* CRawScanner::WindowBytes(int64_t offset) const
{
    if (offset >= m_chunkOffset)
        return m_chunk.data() + (offset - m_chunkOffset);
    return m_previousChunk.data() + (offset - m_previousOffset);
}

// The running CRC from the window's origin to offset. A span never crosses
// a chunk's edge: chunks start on multiples of the chunk size.
uint32_t CRawScanner::PrefixAt(int64_t offset) const
{
    const bool current = offset >= m_chunkOffset;
    const int64_t relative = offset - (current ? m_chunkOffset : m_previousOffset);
    const std::vector<uint32_t>& prefixes = current ? m_spanPrefixes : m_previousSpanPrefixes;
    const int64_t spanStart = relative / kCrcSpan * kCrcSpan;
    const uint32_t crc = prefixes[static_cast<size_t>(relative / kCrcSpan)];
    if (spanStart == relative)
        return crc;
    return ComputeCRC(crc, WindowBytes(offset - (relative - spanStart)), static_cast<uint64_t>(relative - spanStart));
}

// Both ends of the stretch must lie in the window and its start on a unit
// boundary (every block starts on one); the bytes are the file's own, so the
// answer is that of a read.
bool CRawScanner::CrcFromWindow(int64_t ib, uint32_t cb, uint32_t& crc) const
{
    const int64_t end = ib + cb;
    if (m_chunkOffset < 0 || m_spanPrefixes.empty() || end > m_chunkOffset + m_chunkLength || ib % kCrcUnit != 0)
        return false;
    const int64_t windowStart = m_previousSpanPrefixes.empty() ? m_chunkOffset : m_previousOffset;
    if (ib < windowStart)
        return false;
    // Moving a CRC over a whole number of units is one table lookup and a
    // multiply; the last partial unit is added byte by byte.
    const int64_t lastBoundary = end / kCrcUnit * kCrcUnit;
    crc = PrefixAt(lastBoundary) ^ CombineCRC(PrefixAt(ib), 0, static_cast<uint64_t>(lastBoundary - ib));
    crc = ComputeCRC(crc, WindowBytes(lastBoundary), static_cast<uint64_t>(end - lastBoundary));
    return true;
}

bool CRawScanner::VerifyBlockCrc(int64_t ib, uint32_t cb, uint32_t dwCRC)
{
    uint32_t crc = 0;
    if (CrcFromWindow(ib, cb, crc))
        return crc == dwCRC;
    m_crcBuffer.assign(cb, 0);
    if (m_pFile)
        m_pFile->ReadAt(static_cast<uint64_t>(ib), m_crcBuffer.data(), cb);
    return ComputeCRC(0, m_crcBuffer.data(), cb) == dwCRC;
}

void CRawScanner::BuildBlockIndex() const
{
    auto& lists = const_cast<CBlockEntryLists&>(m_blockLists);
    m_blockIndex.Build(lists);
    m_indexedCount = lists.GetCount();
}

bool CRawScanner::FindBlock(uint64_t bid, int64_t& ib, int64_t& cb) const
{
    CBlockRef block;
    if (!FindBlock(bid, block))
        return false;
    ib = block.ib;
    cb = block.cb;
    return true;
}

bool CRawScanner::FindBlock(uint64_t bid, CBlockRef& block) const
{
    CInt64List ibs;
    CInt64List cbs;
    FindBlockCopies(bid, ibs, cbs);
    if (ibs.IsEmpty())
        return false;
    block.ib = ibs.GetHead();
    block.cb = cbs.GetHead();
    block.cbInflated = InflatedSizeOf(block.ib, block.cb);
    return true;
}

// A 4K block found by its trailer has no BBT entry to say what it inflates
// to; its trailer says it, as the BBT entry does for a live block. The field
// is 16 bits wide, so no value can ask for more than a block may hold; zero
// or a trailer that cannot be read leaves the block as stored.
int64_t CRawScanner::InflatedSizeOf(int64_t ib, int64_t cb) const
{
    if (!m_b4KPages || !m_pFile)
        return cb;
    const RawLayout& layout = k4KRaw;
    const int64_t unit = layout.blockAlign;
    const int64_t units = (cb + layout.trailerSize + unit - 1) / unit;
    const int64_t at = ib + units * unit - unit + layout.trailerInflated;
    uint8_t field[2] = {};
    if (at < 0 || m_pFile->ReadAt(static_cast<uint64_t>(at), field, sizeof field) != sizeof field)
        return cb;
    const uint16_t inflated = ReadLE16(field);
    return inflated == 0 ? cb : inflated;
}

bool CRawScanner::PrepareSharedLookups() const
{
    if (m_blockLists.GetCount() == 0)
        return true;
    if (m_indexedCount != m_blockLists.GetCount())
        BuildBlockIndex();
    return m_blockIndex.IsBuilt();
}

void CRawScanner::FindBlockCopies(uint64_t bid, CInt64List& ibs, CInt64List& cbs) const
{
    // Nothing collected: nothing to find, and no list to walk.
    if (m_blockLists.GetCount() == 0)
        return;
    if (m_indexedCount != m_blockLists.GetCount())
        BuildBlockIndex();
    const int64_t key = static_cast<int64_t>(bid);
    if (m_blockIndex.IsBuilt()) {
        m_blockIndex.Find(key, ibs, cbs);
        return;
    }
    // No room for the index file: the same answer from one pass in append order.
    auto& lists = const_cast<CBlockEntryLists&>(m_blockLists);
    lists.BeginRead();
    CBlockEntry entry;
    while (lists.GetNext(entry)) {
        if (entry.bid == key) {
            ibs.AddTail(entry.ib);
            cbs.AddTail(entry.cb);
        }
    }
}
