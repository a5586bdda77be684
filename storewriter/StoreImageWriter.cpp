// Lays a builder's blocks and nodes out as a file: header, blocks, then the
// BBT and NBT pages built bottom-up, around the allocation maps; pages and
// blocks carry their checksums and signatures, the header its CRCs, so that
// other readers take the file as they take a store's own.
#include "AllocationMaps.h"
#include "PageSealer.h"
#include "StoreBuilder.h"

#include "platform/LittleEndian.h"

#include <algorithm>

namespace {

const BtreePageLayout& FormatOf(StoreLayout layout)
{
    return PageLayoutFor(layout == StoreLayout::Unicode4K, layout == StoreLayout::Ansi);
}

} // namespace

class CStoreImageWriter
{
public:
    CStoreImageWriter(const CStoreBuilder& builder)
        : m_builder(builder), m_format(FormatOf(builder.m_options.layout)), m_ansi(builder.IsAnsi()),
          m_sealer(m_format, m_ansi),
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
        m_image.bytes.assign(kStoreHeaderSize, 0);
        WriteBlocks();
        if (m_format.wideCounts)
            WriteLeftBehindNbtPages();
        m_image.bbtRoot = WriteTree(BbtLeafEntries(), true, m_bbtRootBid);
        m_image.nbtRoot = WriteTree(NodeEntries(m_builder.m_nodes), false, m_nbtRootBid);
        WriteStaleNbtEntries();
        SealBtreePages();
        WriteMaps();
        WriteHeader();
        return std::move(m_image);
    }

private:
    uint64_t Place(uint64_t size, uint32_t align)
    {
        const uint64_t ib = m_maps.Place(m_image.bytes.size(), size, align);
        m_image.bytes.resize(ib + size, 0);
        return ib;
    }

    void WriteBlocks()
    {
        for (const auto& [bid, block] : m_builder.m_blocks) {
            const uint64_t size = m_sealer.BlockSpan(block.bytes.size());
            const uint64_t ib = Place(size, m_format.blockAlign);
            std::copy(block.bytes.begin(), block.bytes.end(), m_image.bytes.begin() + static_cast<std::ptrdiff_t>(ib));
            m_sealer.SealBlock(m_image.bytes.data() + ib, size, ib, bid, block.bytes, block.cbInflated);
            m_image.blockOffsets[bid] = ib;
        }
    }

    std::vector<CBtreeEntry> BbtLeafEntries()
    {
        std::vector<CBtreeEntry> entries;
        for (const auto& [bid, block] : m_builder.m_blocks)
            if (!m_builder.m_unlistedBids.count(bid))
                entries.push_back(m_sealer.BbtEntry(bid, m_image.blockOffsets[bid], static_cast<uint16_t>(block.bytes.size()),
                                                    static_cast<uint16_t>(block.cbInflated)));
        return entries;
    }

    std::vector<CBtreeEntry> NodeEntries(const std::map<uint32_t, CStoreBuilder::NodeEntry>& nodes)
    {
        std::vector<CBtreeEntry> entries;
        for (const auto& [nid, node] : nodes)
            entries.push_back(m_sealer.NbtEntry(nid, node.bidData, node.bidSub, node.parentNid));
        return entries;
    }

    // Pages are sealed once every page is final (see SealBtreePages).
    uint64_t WritePage(const std::vector<CBtreeEntry>& entries, size_t from, size_t to, bool bbt, uint8_t level)
    {
        const uint64_t ib = Place(m_format.pageSize, m_format.pageSize);
        m_pageBids[ib] = NextPageBid();
        m_sealer.FillBtreePage(m_image.bytes.data() + ib, entries, from, to, bbt, level);
        CPageInfo info{ib, bbt, level, {}};
        if (level > 0)
            for (size_t i = from; i < to; ++i)
                info.childIbs.push_back(m_sealer.ChildIbOf(entries[i]));
        const uint8_t cbEnt = (!bbt && level == 0) ? m_format.nbtLeafCbEnt : m_format.otherCbEnt;
        if (bbt && level == 0)
            for (size_t i = from; i < to; ++i)
                m_image.bbtEntryOffsets[entries[i].key] = ib + (i - from) * cbEnt;
        m_image.pages.push_back(std::move(info));
        return ib;
    }

    uint64_t WriteTree(std::vector<CBtreeEntry> entries, bool bbt, uint64_t& rootBid)
    {
        return m_sealer.BuildTree(
            std::move(entries), bbt,
            [&](const std::vector<CBtreeEntry>& level, size_t from, size_t to, uint8_t depth, uint64_t& bid) {
                const uint64_t ib = WritePage(level, from, to, bbt, depth);
                bid = m_pageBids[ib];
                return ib;
            },
            rootBid);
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
                const CBtreeEntry e = m_sealer.NbtEntry(deleted->first, deleted->second.bidData,
                                                        deleted->second.bidSub, deleted->second.parentNid);
                std::copy(e.bytes.begin(), e.bytes.end(),
                          m_image.bytes.begin() + static_cast<std::ptrdiff_t>(page.ib + slot * m_format.nbtLeafCbEnt));
            }
        }
    }

    // A 4K page is read only up to its live count, so a 4K store's deleted
    // entries survive on the old copies of the leaf pages it rewrote
    // elsewhere: pages that no tree references any more.
    void WriteLeftBehindNbtPages()
    {
        const std::vector<CBtreeEntry> entries = NodeEntries(m_builder.m_deletedNodes);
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
            m_sealer.SealBtreePage(m_image.bytes.data() + page.ib, page.ib, page.bbt, m_pageBids[page.ib]);
        }
    }

    void WriteMaps()
    {
        for (const CAllocationMaps::MapPage& map : m_maps.Finish(m_image.bytes.size())) {
            if (m_image.bytes.size() < map.ib + m_format.pageSize)
                m_image.bytes.resize(map.ib + m_format.pageSize, 0);
            std::copy(map.data.begin(), map.data.end(), m_image.bytes.begin() + static_cast<std::ptrdiff_t>(map.ib));
            m_sealer.SealMapPage(m_image.bytes.data() + map.ib, map.ib, map.ptype);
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
        CStoreHeaderFields fields;
        fields.nextBlockBid = (m_builder.m_nextBidIndex + 1) << 2;
        fields.nextPageBid = m_nextPageBid + 4;
        fields.nextNidIndexes = NextNidIndexes();
        fields.eof = m_image.bytes.size();
        fields.lastAMap = m_maps.LastAMap();
        fields.amapFree = m_maps.AMapFree();
        fields.nbtRoot = m_image.nbtRoot;
        fields.nbtRootBid = m_nbtRootBid;
        fields.bbtRoot = m_image.bbtRoot;
        fields.bbtRootBid = m_bbtRootBid;
        fields.fmap = &m_maps.HeaderFMap();
        fields.crypt = m_builder.m_options.crypt;
        m_sealer.WriteHeader(m_image.bytes.data(), fields);
    }

    const CStoreBuilder& m_builder;
    const BtreePageLayout& m_format;
    bool m_ansi;
    CPageSealer m_sealer;
    CAllocationMaps m_maps;
    CStoreImage m_image;
    std::map<uint64_t, uint64_t> m_pageBids; // page ib -> its BID
    uint64_t m_nextPageBid;
    uint64_t m_nbtRootBid = 0;
    uint64_t m_bbtRootBid = 0;
};

CStoreImage CStoreBuilder::Build() const
{
    return CStoreImageWriter(*this).Write();
}
