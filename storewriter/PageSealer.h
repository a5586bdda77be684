#pragma once
// What makes written bytes a store file others take as their own: block and
// page trailers with their signatures and CRCs, B-tree pages with their
// entries and counts, the header with its CRCs. Both writers (the whole
// image in memory and the file written as it grows) seal through here, so
// a fix to the format is made once for both.
#include "store/BtreePageLayout.h"

#include <cstdint>
#include <functional>
#include <vector>

// One B-tree entry: the key it sorts by and its bytes as the page holds them.
struct CBtreeEntry
{
    uint64_t key;
    std::vector<uint8_t> bytes;
};

// What the header records about the file once everything else is written.
struct CStoreHeaderFields
{
    uint64_t nextBlockBid = 0;
    uint64_t nextPageBid = 0;
    std::vector<uint32_t> nextNidIndexes;  // one per NID type
    uint64_t eof = 0;
    uint64_t lastAMap = 0;
    uint64_t amapFree = 0;
    uint64_t nbtRoot = 0;
    uint64_t nbtRootBid = 0;
    uint64_t bbtRoot = 0;
    uint64_t bbtRootBid = 0;
    const std::vector<uint8_t>* fmap = nullptr;  // the header's first FMap
    int crypt = 0;
};

class CPageSealer
{
public:
    CPageSealer(const BtreePageLayout& layout, bool ansi) : m_layout(layout), m_ansi(ansi) {}

    const BtreePageLayout& Layout() const { return m_layout; }
    bool IsAnsi() const { return m_ansi; }
    bool Is4K() const { return m_layout.wideCounts; }

    // Bytes a block of size bytes takes in the file, trailer and padding included.
    uint64_t BlockSpan(uint64_t size) const;
    // The trailer of a block at ib, written at its end (block points at the
    // whole span, data first).
    void SealBlock(uint8_t* block, uint64_t span, uint64_t ib, uint64_t bid, const std::vector<uint8_t>& data,
                   uint32_t cbInflated) const;

    // Entries from..to of a level, their count, maximum, size and level.
    void FillBtreePage(uint8_t* page, const std::vector<CBtreeEntry>& entries, size_t from, size_t to, bool bbt,
                       uint8_t level) const;
    // Trailer of a B-tree page: its type, signature, CRC and BID.
    void SealBtreePage(uint8_t* page, uint64_t ib, bool bbt, uint64_t bid) const;
    // Map pages carry no signature and are their own BID.
    void SealMapPage(uint8_t* page, uint64_t ib, uint8_t ptype) const;

    CBtreeEntry BbtEntry(uint64_t bid, uint64_t ib, uint16_t cb, uint16_t cbInflated) const;
    CBtreeEntry NbtEntry(uint64_t nid, uint64_t bidData, uint64_t bidSub, uint32_t parentNid) const;
    // An intermediate entry: the first key below, the child page's BID and place.
    CBtreeEntry IndexEntry(uint64_t key, uint64_t bid, uint64_t ib) const;
    // Where an intermediate entry keeps its child page's place.
    uint64_t ChildIbOf(const CBtreeEntry& entry) const;

    // Writes the pages of a tree level by level from its sorted leaf entries:
    // writePage(entries, from, to, level, bid) places, fills and writes one
    // page, sets its BID and returns its place. Returns the root's place.
    // With firstLevel above 0 the entries are those of that level, over
    // pages already written.
    using PageWriter = std::function<uint64_t(const std::vector<CBtreeEntry>&, size_t, size_t, uint8_t, uint64_t&)>;
    uint64_t BuildTree(std::vector<CBtreeEntry> entries, bool bbt, const PageWriter& writePage,
                       uint64_t& rootBid, uint8_t firstLevel = 0) const;

    // Bytes of the header from its start through its CRCs.
    static constexpr uint32_t kHeaderBytes = 588;
    void WriteHeader(uint8_t* header, const CStoreHeaderFields& fields) const;

private:
    int Wide() const { return m_ansi ? 4 : 8; }
    void SealPage(uint8_t* page, uint8_t ptype, uint64_t bid, uint16_t sig) const;

    const BtreePageLayout& m_layout;
    bool m_ansi;
};

// The size of a store's header area: blocks and pages start after it.
constexpr uint32_t kStoreHeaderSize = 0x4400;
// The first index of every NID type, below which a store keeps its own nodes.
constexpr uint32_t kNidTypeCount = 32;
constexpr uint32_t kFirstNidIndex = 0x400;
