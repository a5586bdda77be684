// Lays a builder's blocks and nodes out as a file: header, blocks, then the
// BBT and NBT pages built bottom-up, around the allocation maps; pages and
// blocks carry their checksums and signatures, the header its CRCs, so that
// other readers take the file as they take a store's own.
#include "AllocationMaps.h"
#include "StoreBuilder.h"

#include "platform/LittleEndian.h"
#include "store/BtreePageLayout.h"
#include "store/PstChecksums.h"

#include <algorithm>

namespace {

constexpr uint32_t kHeaderSize = 0x4400;
constexpr uint32_t kHeaderCrcStart = 8;
constexpr uint32_t kHeaderPartialCrcBytes = 471;
constexpr uint32_t kHeaderFullCrcBytes = 516;
constexpr uint32_t kNidTypeCount = 32;
constexpr uint32_t kFirstNidIndex = 0x400;

const BtreePageLayout& FormatOf(StoreLayout layout)
{
    return PageLayoutFor(layout == StoreLayout::Unicode4K, layout == StoreLayout::Ansi);
}

uint64_t AlignUp(uint64_t value, uint64_t align)
{
    return (value + align - 1) / align * align;
}

struct PageEntry
{
    uint64_t key;
    std::vector<uint8_t> bytes;
};

} // namespace

class CStoreImageWriter
{
public:
    CStoreImageWriter(const CStoreBuilder& builder)
        : m_builder(builder), m_format(FormatOf(builder.m_options.layout)), m_ansi(builder.IsAnsi()),
          m_maps(builder.m_options.layout == StoreLayout::Unicode4K),
          m_nextPageBid(builder.m_nextBidIndex << 2)
    {
    }

    CStoreImage Write()
    {
        m_image.ansi = m_ansi;
        m_image.pageSize = m_format.pageSize;
        m_image.countsOffset = m_format.countsOffset;
        m_image.ptypeOffset = m_format.ptypeOffset;
        m_image.wideCounts = m_format.wideCounts;
        m_image.bytes.assign(kHeaderSize, 0);
        WriteBlocks();
        if (m_format.wideCounts)
            WriteLeftBehindNbtPages();
        m_image.bbtRoot = WriteTree(BbtLeafEntries(), true);
        m_bbtRootBid = m_lastPageBid;
        m_image.nbtRoot = WriteTree(NbtLeafEntries(), false);
        m_nbtRootBid = m_lastPageBid;
        WriteStaleNbtEntries();
        SealBtreePages();
        WriteMaps();
        WriteHeader();
        return std::move(m_image);
    }

private:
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
    int Wide() const { return m_ansi ? 4 : 8; }

    // cb, wSig, then the BID and the CRC in the order of the layout, so that
    // a search of the raw file can prove the block.
    void WriteTrailer(uint8_t* trailer, uint64_t ib, uint64_t bid, const std::vector<uint8_t>& bytes, uint32_t cbInflated)
    {
        const uint32_t crc = ComputeCRC(0, bytes.data(), bytes.size());
        WriteLE16(trailer, static_cast<uint16_t>(bytes.size()));
        WriteLE16(trailer + 2, m_ansi ? ComputeSig(static_cast<uint32_t>(ib), static_cast<uint32_t>(bid))
                                      : ComputeSig64(ib, bid));
        if (m_ansi) {
            WriteLE32(trailer + 4, static_cast<uint32_t>(bid));
            WriteLE32(trailer + 8, crc);
        } else {
            WriteLE32(trailer + 4, crc);
            WriteLE64(trailer + 8, bid);
        }
        // 4K trailers go on with a word the store's own files hold as 2 and
        // the block's inflated size.
        if (m_format.wideCounts) {
            WriteLE16(trailer + 16, 2);
            WriteLE16(trailer + 18, static_cast<uint16_t>(cbInflated));
        }
    }

    // Page trailer: ptype twice, wSig, then the CRC of everything before the
    // trailer and the page's BID (ANSI: BID before CRC). Map pages have no
    // signature and are their own BID.
    void WritePageTrailer(uint64_t ib, uint8_t ptype, uint64_t bid, uint16_t sig)
    {
        uint8_t* page = m_image.bytes.data() + ib;
        uint8_t* trailer = page + m_format.ptypeOffset;
        const uint32_t crc = ComputeCRC(0, page, m_format.ptypeOffset);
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
        if (m_format.wideCounts)
            WriteLE64(trailer + 16, 1);
    }

    uint64_t Place(uint64_t size, uint32_t align)
    {
        const uint64_t ib = m_maps.Place(m_image.bytes.size(), size, align);
        m_image.bytes.resize(ib + size, 0);
        return ib;
    }

    void WriteBlocks()
    {
        for (const auto& [bid, block] : m_builder.m_blocks) {
            const uint64_t size = AlignUp(block.bytes.size() + m_format.trailerSize, m_format.blockAlign);
            const uint64_t ib = Place(size, m_format.blockAlign);
            const uint64_t end = ib + size;
            std::copy(block.bytes.begin(), block.bytes.end(), m_image.bytes.begin() + static_cast<std::ptrdiff_t>(ib));
            uint8_t* trailer = m_image.bytes.data() + end - m_format.trailerSize;
            WriteTrailer(trailer, ib, bid, block.bytes, block.cbInflated);
            m_image.blockOffsets[bid] = ib;
        }
    }

    std::vector<PageEntry> BbtLeafEntries()
    {
        std::vector<PageEntry> entries;
        for (const auto& [bid, block] : m_builder.m_blocks) {
            if (m_builder.m_unlistedBids.count(bid))
                continue;
            std::vector<uint8_t> e;
            Put(e, bid, Wide());
            Put(e, m_image.blockOffsets[bid], Wide());
            Put(e, block.bytes.size(), 2);
            if (m_format.wideCounts)
                Put(e, block.cbInflated, 2);
            Put(e, 2, 2);
            e.resize(m_format.otherCbEnt, 0);
            entries.push_back({bid, std::move(e)});
        }
        return entries;
    }

    std::vector<PageEntry> NbtLeafEntries()
    {
        std::vector<PageEntry> entries;
        for (const auto& [nid, node] : m_builder.m_nodes) {
            std::vector<uint8_t> e;
            Put(e, nid, Wide());
            Put(e, node.bidData, Wide());
            Put(e, node.bidSub, Wide());
            Put(e, node.parentNid, 4);
            e.resize(m_format.nbtLeafCbEnt, 0);
            entries.push_back({nid, std::move(e)});
        }
        return entries;
    }

    uint64_t WritePage(const std::vector<PageEntry>& entries, size_t from, size_t to, bool bbt, uint8_t level)
    {
        const uint64_t ib = Place(m_format.pageSize, m_format.pageSize);
        m_lastPageBid = NextPageBid();
        m_pageBids[ib] = m_lastPageBid;
        uint8_t* page = m_image.bytes.data() + ib;
        const bool nbtLeaf = !bbt && level == 0;
        const uint8_t cbEnt = nbtLeaf ? m_format.nbtLeafCbEnt : m_format.otherCbEnt;
        for (size_t i = from; i < to; ++i)
            std::copy(entries[i].bytes.begin(), entries[i].bytes.end(), page + (i - from) * cbEnt);
        uint8_t* counts = page + m_format.countsOffset;
        const uint16_t cEntMax = nbtLeaf ? m_format.nbtLeafMax : m_format.otherMax;
        if (m_format.wideCounts) {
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
        page[m_format.ptypeOffset] = bbt ? kPtypeBbt : kPtypeNbt;
        page[m_format.ptypeOffset + 1] = page[m_format.ptypeOffset];
        CPageInfo info{ib, bbt, level, {}};
        if (level > 0)
            for (size_t i = from; i < to; ++i)
                info.childIbs.push_back(m_childIbs[i]);
        if (bbt && level == 0)
            for (size_t i = from; i < to; ++i)
                m_image.bbtEntryOffsets[entries[i].key] = ib + (i - from) * cbEnt;
        m_image.pages.push_back(std::move(info));
        return ib;
    }

    uint64_t WriteTree(std::vector<PageEntry> entries, bool bbt)
    {
        uint8_t level = 0;
        while (true) {
            const size_t capacity = (!bbt && level == 0) ? m_format.nbtLeafMax : m_format.otherMax;
            std::vector<PageEntry> parents;
            std::vector<uint64_t> parentIbs;
            for (size_t at = 0; at < entries.size() || at == 0; at += capacity) {
                const size_t end = std::min(entries.size(), at + capacity);
                const uint64_t ib = WritePage(entries, at, end, bbt, level);
                std::vector<uint8_t> e;
                const uint64_t key = entries.empty() ? 0 : entries[at].key;
                Put(e, key, Wide());
                Put(e, m_pageBids[ib], Wide());
                Put(e, ib, Wide());
                parents.push_back({key, std::move(e)});
                parentIbs.push_back(ib);
                if (entries.empty())
                    break;
            }
            if (parents.size() == 1)
                return parentIbs.front();
            entries = std::move(parents);
            m_childIbs = std::move(parentIbs);
            ++level;
        }
    }

    // Deleted nodes go into free slots behind the live entries of the NBT
    // leaf pages, where a store leaves them when it deletes.
    void WriteStaleNbtEntries()
    {
        auto deleted = m_builder.m_deletedNodes.begin();
        for (const CPageInfo& page : m_image.pages) {
            if (page.bbt || page.level != 0)
                continue;
            const uint8_t* counts = m_image.bytes.data() + page.ib + m_format.countsOffset;
            uint32_t slot = m_format.wideCounts ? ReadLE16(counts) : counts[0];
            for (; slot < m_format.nbtLeafMax && deleted != m_builder.m_deletedNodes.end(); ++slot, ++deleted) {
                std::vector<uint8_t> e;
                Put(e, deleted->first, Wide());
                Put(e, deleted->second.bidData, Wide());
                Put(e, deleted->second.bidSub, Wide());
                Put(e, deleted->second.parentNid, 4);
                std::copy(e.begin(), e.end(), m_image.bytes.begin() + static_cast<std::ptrdiff_t>(page.ib + slot * m_format.nbtLeafCbEnt));
            }
        }
    }

    // A 4K page is read only up to its live count, so a 4K store's deleted
    // entries survive on the old copies of the leaf pages it rewrote
    // elsewhere: pages that no tree references any more.
    void WriteLeftBehindNbtPages()
    {
        std::vector<PageEntry> entries;
        for (const auto& [nid, node] : m_builder.m_deletedNodes) {
            std::vector<uint8_t> e;
            Put(e, nid, Wide());
            Put(e, node.bidData, Wide());
            Put(e, node.bidSub, Wide());
            Put(e, node.parentNid, 4);
            e.resize(m_format.nbtLeafCbEnt, 0);
            entries.push_back({nid, std::move(e)});
        }
        for (size_t at = 0; at < entries.size(); at += m_format.nbtLeafMax)
            WritePage(entries, at, std::min(entries.size(), at + m_format.nbtLeafMax), false, 0);
    }

    // Page BIDs count on from the block BIDs, in steps of four as a
    // store's own do.
    uint64_t NextPageBid() { return m_nextPageBid += 4; }

    // Stale NBT entries are written after their page was filled, so the
    // trailers are sealed once every page is final.
    void SealBtreePages()
    {
        for (const CPageInfo& page : m_image.pages) {
            const uint64_t bid = m_pageBids[page.ib];
            const uint16_t sig = m_ansi ? ComputeSig(static_cast<uint32_t>(page.ib), static_cast<uint32_t>(bid))
                                        : ComputeSig64(page.ib, bid);
            WritePageTrailer(page.ib, page.bbt ? kPtypeBbt : kPtypeNbt, bid, sig);
        }
    }

    void WriteMaps()
    {
        for (const CAllocationMaps::MapPage& map : m_maps.Finish(m_image.bytes.size())) {
            if (m_image.bytes.size() < map.ib + m_format.pageSize)
                m_image.bytes.resize(map.ib + m_format.pageSize, 0);
            std::copy(map.data.begin(), map.data.end(), m_image.bytes.begin() + static_cast<std::ptrdiff_t>(map.ib));
            WritePageTrailer(map.ib, map.ptype, map.ib, 0);
        }
    }

    // The next index of each NID type: past every node the file holds.
    std::vector<uint32_t> NextNidIndexes() const
    {
        std::vector<uint32_t> next(kNidTypeCount, kFirstNidIndex);
        auto see = [&](uint32_t nid) {
            uint32_t& slot = next[nid & 0x1F];
            slot = std::max(slot, (nid >> 5) + 1);
        };
        for (const auto& entry : m_builder.m_nodes)
            see(entry.first);
        for (const auto& entry : m_builder.m_deletedNodes)
            see(entry.first);
        return next;
    }

    void WriteHeader()
    {
        uint8_t* h = m_image.bytes.data();
        const bool is4K = m_format.wideCounts;
        h[0] = '!'; h[1] = 'B'; h[2] = 'D'; h[3] = 'N';
        h[8] = 'S';
        h[9] = is4K ? 'O' : 'M';
        WriteLE16(h + 10, m_ansi ? 14 : (is4K ? 36 : 23));
        WriteLE16(h + 12, 19);
        h[14] = 1; // bPlatformCreate
        h[15] = 1; // bPlatformAccess
        const uint64_t eof = m_image.bytes.size();
        const uint64_t nextBlockBid = (m_builder.m_nextBidIndex + 1) << 2;
        const std::vector<uint32_t> nids = NextNidIndexes();
        const std::vector<uint8_t>& fmap = m_maps.HeaderFMap();
        if (m_ansi) {
            WriteLE32(h + 24, static_cast<uint32_t>(nextBlockBid));
            WriteLE32(h + 28, static_cast<uint32_t>(m_nextPageBid + 4));
            WriteLE32(h + 32, 1); // dwUnique
            for (uint32_t t = 0; t < kNidTypeCount; ++t)
                WriteLE32(h + 36 + 4 * t, nids[t]);
            WriteLE32(h + 168, static_cast<uint32_t>(eof));
            WriteLE32(h + 172, static_cast<uint32_t>(m_maps.LastAMap()));
            WriteLE32(h + 176, static_cast<uint32_t>(m_maps.AMapFree()));
            WriteLE32(h + 184, static_cast<uint32_t>(m_nbtRootBid));
            WriteLE32(h + 188, static_cast<uint32_t>(m_image.nbtRoot));
            WriteLE32(h + 192, static_cast<uint32_t>(m_bbtRootBid));
            WriteLE32(h + 196, static_cast<uint32_t>(m_image.bbtRoot));
            h[200] = 2; // fAMapValid
            std::copy(fmap.begin(), fmap.end(), h + 204);
            std::fill(h + 332, h + 460, 0xFF); // rgbFP
            h[460] = 0x80;
            h[461] = static_cast<uint8_t>(m_builder.m_options.crypt);
        } else {
            WriteLE64(h + 32, m_nextPageBid + 4);
            WriteLE32(h + 40, 1); // dwUnique
            for (uint32_t t = 0; t < kNidTypeCount; ++t)
                WriteLE32(h + 44 + 4 * t, nids[t]);
            WriteLE64(h + 184, eof);
            WriteLE64(h + 192, m_maps.LastAMap());
            WriteLE64(h + 200, m_maps.AMapFree());
            WriteLE64(h + 216, m_nbtRootBid);
            WriteLE64(h + 224, m_image.nbtRoot);
            WriteLE64(h + 232, m_bbtRootBid);
            WriteLE64(h + 240, m_image.bbtRoot);
            h[248] = 2; // fAMapValid
            std::copy(fmap.begin(), fmap.end(), h + 256);
            std::fill(h + 384, h + 512, is4K ? 0x00 : 0xFF); // rgbFP
            h[512] = 0x80;
            h[513] = static_cast<uint8_t>(m_builder.m_options.crypt);
            WriteLE64(h + 516, nextBlockBid);
            WriteLE32(h + 524, ComputeCRC(0, h + kHeaderCrcStart, kHeaderFullCrcBytes));
        }
        WriteLE32(h + 4, ComputeCRC(0, h + kHeaderCrcStart, kHeaderPartialCrcBytes));
    }

    const CStoreBuilder& m_builder;
    const BtreePageLayout& m_format;
    bool m_ansi;
    CAllocationMaps m_maps;
    CStoreImage m_image;
    std::vector<uint64_t> m_childIbs;
    std::map<uint64_t, uint64_t> m_pageBids; // page ib -> its BID
    uint64_t m_nextPageBid;
    uint64_t m_lastPageBid = 0;
    uint64_t m_nbtRootBid = 0;
    uint64_t m_bbtRootBid = 0;
};

CStoreImage CStoreBuilder::Build() const
{
    return CStoreImageWriter(*this).Write();
}
