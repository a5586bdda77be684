/*
 * Turns laid-out bytes into sealed store structures: block trailers, B-tree page bodies and
 * trailers, BBT, NBT and index entries, whole trees built bottom-up through a caller's page
 * writer, and the file header. The sealer's only state is the layout and the ANSI flag. One
 * instance therefore serves a 32-bit ANSI store as well as the 64-bit Unicode and 4K ones; BIDs
 * and offsets take 4 bytes in ANSI and 8 otherwise. A writer builds each tree through BuildTree
 * and then passes the roots it got back to WriteHeader.
 */
#include "PageSealer.h"

#include "platform/LittleEndian.h"
#include "store/PstChecksums.h"

#include <algorithm>

namespace {

// Both header CRCs start at byte 8. The partial one spans 471 bytes and the full one spans 516
// bytes.
constexpr uint32_t kHeaderCrcStart = 8;
constexpr uint32_t kHeaderPartialCrcBytes = 471;
constexpr uint32_t kHeaderFullCrcBytes = 516;
// Every block is referenced by its node and, as a store's own files say, once more.
constexpr uint16_t kBlockRefCount = 2;

// Appends value little-endian in width bytes; any width other than 2 or 4 writes 8.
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

uint64_t CPageSealer::BlockSpan(uint64_t size) const
{
    const uint64_t align = m_layout.blockAlign;
    // Rounds the data plus trailer up to the alignment. With a 16-byte trailer and 64-byte
    // alignment, 100 bytes take (100 + 16 + 63) / 64 * 64 = 128.
    return (size + m_layout.trailerSize + align - 1) / align * align;
}

// cb, wSig, then the BID and the CRC in the order of the layout, so that a
// search of the raw file can prove the block.
void CPageSealer::SealBlock(uint8_t* block, uint64_t span, uint64_t ib, uint64_t bid,
                            const std::vector<uint8_t>& data, uint32_t cbInflated) const
{
    // The trailer fills the last trailerSize bytes of the span, so any padding lies between the
    // data and the trailer.
    uint8_t* trailer = block + span - m_layout.trailerSize;
    // The CRC covers only the stored data, not the padding.
    const uint32_t crc = ComputeCRC(0, data.data(), data.size());
    // cb is the stored size, which for a compressed block is smaller than cbInflated.
    WriteLE16(trailer, static_cast<uint16_t>(data.size()));
    WriteLE16(trailer + 2, m_ansi ? ComputeSig(static_cast<uint32_t>(ib), static_cast<uint32_t>(bid))
                                  : ComputeSig64(ib, bid));
    // ANSI trailers hold a 32-bit BID and then the CRC; the others hold the CRC and then a 64-bit
    // BID.
    if (m_ansi) {
        WriteLE32(trailer + 4, static_cast<uint32_t>(bid));
        WriteLE32(trailer + 8, crc);
    } else {
        WriteLE32(trailer + 4, crc);
        WriteLE64(trailer + 8, bid);
    }
    // 4K trailers go on with a word the store's own files hold as 2 and the
    // block's inflated size.
    if (m_layout.wideCounts) {
        WriteLE16(trailer + 16, 2);
        WriteLE16(trailer + 18, static_cast<uint16_t>(cbInflated));
    }
}

void CPageSealer::FillBtreePage(uint8_t* page, const std::vector<CBtreeEntry>& entries, size_t from, size_t to,
                                bool bbt, uint8_t level) const
{
    // Only NBT leaves use their own entry size and maximum. BBT leaves and every intermediate page
    // share the other entry size and maximum.
    const bool nbtLeaf = !bbt && level == 0;
    const uint8_t cbEnt = nbtLeaf ? m_layout.nbtLeafCbEnt : m_layout.otherCbEnt;
    for (size_t i = from; i < to; ++i)
        std::copy(entries[i].bytes.begin(), entries[i].bytes.end(), page + (i - from) * cbEnt);
    uint8_t* counts = page + m_layout.countsOffset;
    const uint16_t cEntMax = nbtLeaf ? m_layout.nbtLeafMax : m_layout.otherMax;
    // 4K pages hold the count and maximum as 16-bit words. Other layouts give each field one byte,
    // so a count there must stay below 256.
    if (m_layout.wideCounts) {
        WriteLE16(counts, static_cast<uint16_t>(to - from));
        WriteLE16(counts + 2, cEntMax);
        counts[4] = cbEnt;
        counts[5] = level;
    } else {
        counts[0] = static_cast<uint8_t>(to - from);
        counts[1] = static_cast<uint8_t>(cEntMax);
        counts[2] = cbEnt;
        counts[3] = level;
    }
    // The type byte is written here twice, and SealPage writes the same two bytes again when the
    // page is sealed.
    page[m_layout.ptypeOffset] = bbt ? kPtypeBbt : kPtypeNbt;
    page[m_layout.ptypeOffset + 1] = page[m_layout.ptypeOffset];
}

void CPageSealer::SealBtreePage(uint8_t* page, uint64_t ib, bool bbt, uint64_t bid) const
{
    const uint16_t sig = m_ansi ? ComputeSig(static_cast<uint32_t>(ib), static_cast<uint32_t>(bid))
                                : ComputeSig64(ib, bid);
    SealPage(page, bbt ? kPtypeBbt : kPtypeNbt, bid, sig);
}

void CPageSealer::SealMapPage(uint8_t* page, uint64_t ib, uint8_t ptype) const
{
    // A map page's BID slot holds its own file offset, and its signature is 0.
    SealPage(page, ptype, ib, 0);
}

// Page trailer: ptype twice, wSig, then the CRC of everything before the
// trailer and the page's BID (ANSI: BID before CRC).
void CPageSealer::SealPage(uint8_t* page, uint8_t ptype, uint64_t bid, uint16_t sig) const
{
    uint8_t* trailer = page + m_layout.ptypeOffset;
    // The CRC covers every byte before the trailer, so the page must be completely filled before
    // it is sealed.
    const uint32_t crc = ComputeCRC(0, page, m_layout.ptypeOffset);
    trailer[0] = ptype;
    trailer[1] = ptype;
    WriteLE16(trailer + 2, sig);
    if (m_ansi) {
        WriteLE32(trailer + 4, static_cast<uint32_t>(bid));
        WriteLE32(trailer + 8, crc);
    } else {
        WriteLE32(trailer + 4, crc);
        WriteLE64(trailer + 8, bid);
    }
    // 4K page trailers end with eight bytes the store's own files hold as 1.
    if (m_layout.wideCounts)
        WriteLE64(trailer + 16, 1);
}

CBtreeEntry CPageSealer::BbtEntry(uint64_t bid, uint64_t ib, uint16_t cb, uint16_t cbInflated) const
{
    std::vector<uint8_t> e;
    // The entry holds the BID, the file offset and the stored size, then the inflated size in 4K
    // layouts only, then the reference count. It is zero-padded to otherCbEnt.
    Put(e, bid, Wide());
    Put(e, ib, Wide());
    Put(e, cb, 2);
    if (m_layout.wideCounts)
        Put(e, cbInflated, 2);
    Put(e, kBlockRefCount, 2);
    e.resize(m_layout.otherCbEnt, 0);
    return {bid, std::move(e)};
}

CBtreeEntry CPageSealer::NbtEntry(uint64_t nid, uint64_t bidData, uint64_t bidSub, uint32_t parentNid) const
{
    std::vector<uint8_t> e;
    Put(e, nid, Wide());
    Put(e, bidData, Wide());
    Put(e, bidSub, Wide());
    // The NID is widened to BID width and followed by the data BID, the subnode BID and a 32-bit
    // parent NID, then zero-padded to nbtLeafCbEnt.
    Put(e, parentNid, 4);
    e.resize(m_layout.nbtLeafCbEnt, 0);
    return {nid, std::move(e)};
}

CBtreeEntry CPageSealer::IndexEntry(uint64_t key, uint64_t bid, uint64_t ib) const
{
    std::vector<uint8_t> e;
    Put(e, key, Wide());
    Put(e, bid, Wide());
    Put(e, ib, Wide());
    return {key, std::move(e)};
}

uint64_t CPageSealer::ChildIbOf(const CBtreeEntry& entry) const
{
    // The child's offset is the third field, after the key and the BID: 8 bytes in for ANSI and 16
    // otherwise.
    const uint8_t* ib = entry.bytes.data() + 2 * Wide();
    return m_ansi ? ReadLE32(ib) : ReadLE64(ib);
}

// Leaves first, then a level of (first key, BREF) entries over them until
// one page holds the level: the root. An empty tree is one empty leaf.
uint64_t CPageSealer::BuildTree(std::vector<CBtreeEntry> entries, bool bbt, const PageWriter& writePage,
                                uint64_t& rootBid, uint8_t firstLevel) const
{
    uint8_t level = firstLevel;
    while (true) {
        const size_t capacity = (!bbt && level == 0) ? m_layout.nbtLeafMax : m_layout.otherMax;
        std::vector<CBtreeEntry> parents;
        // The at == 0 term lets an empty entry list still write one page, which becomes the empty
        // leaf and, alone on its level, the root.
        for (size_t at = 0; at < entries.size() || at == 0; at += capacity) {
            const size_t end = std::min(entries.size(), at + capacity);
            uint64_t bid = 0;
            const uint64_t ib = writePage(entries, at, end, level, bid);
            // Overwritten for every page written. After the last level, which holds one page, it
            // is the root's BID.
            rootBid = bid;
            // Each page gives the level above an index entry keyed by its first entry. For
            // example, 1000 leaf entries at 15 per page give 67 pages and 67 entries for the next
            // level.
            parents.push_back(IndexEntry(entries.empty() ? 0 : entries[at].key, bid, ib));
            if (entries.empty())
                break;
        }
        // A level that fits one page is the root, and its place is read back out of its own index
        // entry.
        if (parents.size() == 1)
            return ChildIbOf(parents.front());
        entries = std::move(parents);
        ++level;
    }
}

void CPageSealer::WriteHeader(uint8_t* h, const CStoreHeaderFields& f) const
{
    const bool is4K = m_layout.wideCounts;
    h[0] = '!'; h[1] = 'B'; h[2] = 'D'; h[3] = 'N';
    h[8] = 'S';
    h[9] = is4K ? 'O' : 'M';
    // wVer is 14 for ANSI, 36 for 4K and 23 for other Unicode stores; wVerClient is 19 in every
    // layout.
    WriteLE16(h + 10, m_ansi ? 14 : (is4K ? 36 : 23));
    WriteLE16(h + 12, 19);
    h[14] = 1; // bPlatformCreate
    h[15] = 1; // bPlatformAccess
    const std::vector<uint32_t>& nids = f.nextNidIndexes;
    if (m_ansi) {
        WriteLE32(h + 24, static_cast<uint32_t>(f.nextBlockBid));
        WriteLE32(h + 28, static_cast<uint32_t>(f.nextPageBid));
        WriteLE32(h + 32, 1); // dwUnique
        // Writes as many NID indexes as the vector holds, up to 32. Slots it does not reach keep
        // whatever the buffer held.
        for (uint32_t t = 0; t < kNidTypeCount && t < nids.size(); ++t)
            WriteLE32(h + 36 + 4 * t, nids[t]);
        WriteLE32(h + 168, static_cast<uint32_t>(f.eof));
        WriteLE32(h + 172, static_cast<uint32_t>(f.lastAMap));
        WriteLE32(h + 176, static_cast<uint32_t>(f.amapFree));
        WriteLE32(h + 184, static_cast<uint32_t>(f.nbtRootBid));
        WriteLE32(h + 188, static_cast<uint32_t>(f.nbtRoot));
        WriteLE32(h + 192, static_cast<uint32_t>(f.bbtRootBid));
        WriteLE32(h + 196, static_cast<uint32_t>(f.bbtRoot));
        h[200] = 2; // fAMapValid
        if (f.fmap)
            std::copy(f.fmap->begin(), f.fmap->end(), h + 204);
        std::fill(h + 332, h + 460, 0xFF); // rgbFP
        h[460] = 0x80;
        h[461] = static_cast<uint8_t>(f.crypt);
    } else {
        WriteLE64(h + 32, f.nextPageBid);
        WriteLE32(h + 40, 1); // dwUnique
        for (uint32_t t = 0; t < kNidTypeCount && t < nids.size(); ++t)
            WriteLE32(h + 44 + 4 * t, nids[t]);
        WriteLE64(h + 184, f.eof);
        WriteLE64(h + 192, f.lastAMap);
        WriteLE64(h + 200, f.amapFree);
        WriteLE64(h + 216, f.nbtRootBid);
        WriteLE64(h + 224, f.nbtRoot);
        WriteLE64(h + 232, f.bbtRootBid);
        WriteLE64(h + 240, f.bbtRoot);
        h[248] = 2; // fAMapValid
        if (f.fmap)
            std::copy(f.fmap->begin(), f.fmap->end(), h + 256);
        // rgbFP is filled with zeros in 4K files and with 0xFF otherwise.
        std::fill(h + 384, h + 512, is4K ? 0x00 : 0xFF); // rgbFP
        h[512] = 0x80;
        h[513] = static_cast<uint8_t>(f.crypt);
        // The block BID counter follows the crypt byte in Unicode layouts. The full CRC covers
        // bytes 8 through 523, ending just before its own slot, so it includes that counter.
        WriteLE64(h + 516, f.nextBlockBid);
        WriteLE32(h + 524, ComputeCRC(0, h + kHeaderCrcStart, kHeaderFullCrcBytes));
    }
    // The partial CRC covers bytes 8 through 478. It is written last in every layout, once every
    // field it spans is set.
    WriteLE32(h + 4, ComputeCRC(0, h + kHeaderCrcStart, kHeaderPartialCrcBytes));
}
