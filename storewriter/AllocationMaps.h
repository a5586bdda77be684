#pragma once
// The allocation maps of a store file: where the map pages lie in each layout,
// placing blocks and pages around them, and the maps' bytes once everything
// is placed. Readers that check a file's free space (and the store's own
// program) refuse a file whose maps are missing or do not cover what it holds.
//
// An AMap page opens every section it maps (so it maps itself); in 512-byte
// page files a PMap follows the AMap of every eighth section, an FMap the
// AMap of section 128 and every 496th after it, an FPMap the AMap of section
// 8,192 and every 31,744th after it. Files of 4,096-byte pages keep AMaps only.
#include <cstdint>
#include <vector>

class CAllocationMaps
{
public:
    explicit CAllocationMaps(bool pages4K);

    uint32_t PageSize() const { return m_pageSize; }
    uint64_t FirstMap() const { return m_firstMap; }
    // The first offset at or after cursor, aligned, where size bytes fit
    // between the map pages; the range is recorded as allocated.
    uint64_t Place(uint64_t cursor, uint64_t size, uint32_t align);

    struct MapPage
    {
        uint64_t ib;
        uint8_t ptype;
        std::vector<uint8_t> data; // the page's bytes before its trailer
    };
    // Every map page of the sections up to eof, with its bits computed.
    std::vector<MapPage> Finish(uint64_t eof);
    // After Finish: free bytes the AMaps record, the last AMap, and the
    // header's first FMap (one byte per section, the longest free run).
    uint64_t AMapFree() const { return m_amapFree; }
    uint64_t LastAMap() const { return m_lastAMap; }
    const std::vector<uint8_t>& HeaderFMap() const { return m_headerFMap; }

private:
    uint64_t SectionStart(uint64_t section) const { return m_firstMap + section * m_sectionBytes; }
    uint32_t ReservedPages(uint64_t section) const;

    uint32_t m_pageSize;
    uint32_t m_unit;          // bytes per AMap bit
    uint32_t m_mapData;       // bytes of bits per map page
    uint64_t m_firstMap;
    uint64_t m_sectionBytes;
    bool m_pages4K;
    std::vector<std::pair<uint64_t, uint64_t>> m_allocated; // ib, size
    uint64_t m_amapFree = 0;
    uint64_t m_lastAMap = 0;
    std::vector<uint8_t> m_headerFMap;
};

constexpr uint8_t kPtypeAMap = 0x84;
constexpr uint8_t kPtypePMap = 0x83;
constexpr uint8_t kPtypeFMap = 0x82;
constexpr uint8_t kPtypeFPMap = 0x85;
