/*
 * Places the blocks of a store file around the map pages that open each section, then builds those
 * map pages. Place records every range it returns. Finish, called once the end of file is known,
 * marks the reserved map pages and every recorded range in per-section AMap bits, takes each
 * section's longest free run for the FMaps and the header, and returns the pages section by
 * section in ascending offset. The free-byte count, last AMap and header FMap are set only by
 * Finish.
 */
#include "AllocationMaps.h"

#include <algorithm>

namespace {

constexpr uint64_t kPMapEvery = 8;
constexpr uint64_t kFirstFMapSection = 128;
constexpr uint64_t kFMapEvery = 496;
constexpr uint64_t kFirstFPMapSection = 8192;
constexpr uint64_t kFPMapEvery = 496 * 8 * 8;
constexpr uint32_t kHeaderFMapBytes = 128;

uint64_t AlignUp(uint64_t value, uint64_t align)
{
    return (value + align - 1) / align * align;
}

} // namespace

CAllocationMaps::CAllocationMaps(bool pages4K)
    : m_pageSize(pages4K ? 4096 : 512)
    , m_unit(pages4K ? 512 : 64)
    , m_mapData(pages4K ? 4072 : 496)
    , m_firstMap(pages4K ? 0x22000 : 0x4400)
    , m_pages4K(pages4K)
{
    // A section spans as many bytes as its AMap has bits times the bytes each bit covers: 496 * 8
    // * 64 = 253,952 for 512-byte pages, and 4072 * 8 * 512 = 16,678,912 for 4K pages.
    m_sectionBytes = uint64_t(m_mapData) * 8 * m_unit;
}

uint32_t CAllocationMaps::ReservedPages(uint64_t section) const
{
    // In 4K layouts each section reserves only its AMap page.
    if (m_pages4K)
        return 1;
    // The result counts map pages laid one after another from the section start; a later test
    // overrides an earlier one, so section 128, also a PMap section, reserves 3.
    uint32_t pages = 1;
    if (section % kPMapEvery == 0)
        pages = 2;
    if (section >= kFirstFMapSection && (section - kFirstFMapSection) % kFMapEvery == 0)
        pages = 3;
    if (section >= kFirstFPMapSection && (section - kFirstFPMapSection) % kFPMapEvery == 0)
        pages = 4;
    return pages;
}

uint64_t CAllocationMaps::Place(uint64_t cursor, uint64_t size, uint32_t align)
{
    // Nothing is placed before the first map, and alignment is applied before the section checks.
    uint64_t ib = AlignUp(std::max(cursor, m_firstMap), align);
    while (true) {
        const uint64_t section = (ib - m_firstMap) / m_sectionBytes;
        const uint64_t mapsEnd = SectionStart(section) + uint64_t(ReservedPages(section)) * m_pageSize;
        // For 512-byte pages, a cursor of 0x4400 lands in section 0, which reserves 2 pages (it is
        // a PMap section), so ib moves to 0x4800.
        if (ib < mapsEnd) {
            ib = AlignUp(mapsEnd, align);
            continue;
        }
        if (ib + size > SectionStart(section + 1)) {
            // The next section's start lies inside its own map pages, so the next pass moves past
            // them and realigns; a placed range never crosses a section boundary.
            ib = SectionStart(section + 1);
            continue;
        }
        break;
    }
    m_allocated.emplace_back(ib, size);
    return ib;
}

std::vector<CAllocationMaps::MapPage> CAllocationMaps::Finish(uint64_t eof)
{
    // The sections cover eof rounded up to a whole section: with 512-byte pages, eof at the first
    // map plus 253,953 gives 2; eof at or before the first map gives none.
    const uint64_t sections = eof > m_firstMap ? (eof - m_firstMap + m_sectionBytes - 1) / m_sectionBytes : 0;
    std::vector<std::vector<uint8_t>> bits(sections, std::vector<uint8_t>(m_mapData, 0));
    auto mark = [&](uint64_t ib, uint64_t size) {
        // Every unit the range touches, even in part, is marked: a range starting 100 bytes past
        // the first map with size 10 marks unit 1 only, as the bit 0x80 >> 1.
        for (uint64_t unit = (ib - m_firstMap) / m_unit; unit < (ib + size - m_firstMap + m_unit - 1) / m_unit; ++unit) {
            const uint64_t section = unit / (uint64_t(m_mapData) * 8);
            const uint64_t bit = unit % (uint64_t(m_mapData) * 8);
            // Units past the last section have no bits and are left out.
            if (section < sections)
                bits[section][bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    };
    for (uint64_t s = 0; s < sections; ++s)
        mark(SectionStart(s), uint64_t(ReservedPages(s)) * m_pageSize);
    for (const auto& [ib, size] : m_allocated)
        mark(ib, size);

    std::vector<uint8_t> longestFree(sections, 0);
    m_amapFree = 0;
    for (uint64_t s = 0; s < sections; ++s) {
        uint64_t run = 0, longest = 0;
        for (uint32_t bit = 0; bit < m_mapData * 8; ++bit) {
            if (bits[s][bit / 8] & (0x80 >> (bit % 8))) {
                run = 0;
            } else {
                ++run;
                ++m_amapFree;
                longest = std::max(longest, run);
            }
        }
        // The run is in units, capped at 255 so that it fits one FMap byte.
        longestFree[s] = static_cast<uint8_t>(std::min<uint64_t>(longest, 255));
    }
    // The count has been in free bits so far; times the unit it becomes bytes.
    m_amapFree *= m_unit;
    m_lastAMap = sections ? SectionStart(sections - 1) : 0;
    // In 512-byte files the header bytes of sections past the last keep 0xFF; 4K files leave them
    // all zero.
    m_headerFMap.assign(kHeaderFMapBytes, m_pages4K ? 0x00 : 0xFF);
    if (!m_pages4K)
        for (uint64_t s = 0; s < std::min<uint64_t>(sections, kHeaderFMapBytes); ++s)
            m_headerFMap[s] = longestFree[s];

    std::vector<MapPage> pages;
    for (uint64_t s = 0; s < sections; ++s) {
        const uint64_t at = SectionStart(s);
        pages.push_back({at, kPtypeAMap, std::move(bits[s])});
        const uint32_t reserved = ReservedPages(s);
        // Pages are never freed here, so every PMap bit says "allocated".
        if (reserved >= 2)
            pages.push_back({at + m_pageSize, kPtypePMap, std::vector<uint8_t>(m_mapData, 0xFF)});
        if (reserved >= 3) {
            std::vector<uint8_t> fmap(m_mapData, 0);
            // An FMap holds the longest free run of its own section and of those after it, up to
            // its data size or the last section.
            for (uint64_t i = 0; i < m_mapData && s + i < sections; ++i)
                fmap[i] = longestFree[s + i];
            pages.push_back({at + 2 * uint64_t(m_pageSize), kPtypeFMap, std::move(fmap)});
        }
        // FPMap bits are written all zero.
        if (reserved >= 4)
            pages.push_back({at + 3 * uint64_t(m_pageSize), kPtypeFPMap, std::vector<uint8_t>(m_mapData, 0)});
    }
    return pages;
}
