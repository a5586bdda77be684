// Damage on purpose: the test-only half of the written store image.
#include "StoreImage.h"

#include <algorithm>

#include "platform/LittleEndian.h"

// Returns the first page in pages' order from the wanted tree whose level is at least minLevel, or
// null when none qualifies.
const CPageInfo* CStoreImage::FindPage(bool bbt, int minLevel) const
{
    for (const CPageInfo& page : pages)
        if (page.bbt == bbt && page.level >= minLevel)
            return &page;
    return nullptr;
}

// Entry 0 of an intermediate page holds its first child's BREF; ib is the
// second field after the key.
void CStoreImage::PointChildBackTo(const CPageInfo& page, uint64_t targetIb)
{
    // Entry 0 starts at the page offset. Passing targetIb equal to page.ib makes the page its own
    // child.
    uint8_t* entry = bytes.data() + page.ib;
    if (ansi)
        WriteLE32(entry + 8, static_cast<uint32_t>(targetIb));
    else
        WriteLE64(entry + 16, targetIb);
}

void CStoreImage::SetPageType(uint64_t pageIb, uint8_t ptype)
{
    // pageIb must be the offset of a page inside the image.
    bytes[pageIb + ptypeOffset] = ptype;
}

void CStoreImage::SetCEntAboveMax(uint64_t pageIb)
{
    // Sets the entry count one past the maximum stored after it: 16-bit values two bytes apart
    // with wide counts, single bytes otherwise. A maximum of 15 gives a count of 16.
    uint8_t* counts = bytes.data() + pageIb + countsOffset;
    if (wideCounts)
        WriteLE16(counts, static_cast<uint16_t>(ReadLE16(counts + 2) + 1));
    else
        counts[0] = static_cast<uint8_t>(counts[1] + 1);
}

void CStoreImage::MoveBlockBeyondEnd(uint64_t bid)
{
    const auto it = bbtEntryOffsets.find(bid);
    if (it == bbtEntryOffsets.end())
        return;
    // 4096 bytes past the current end, so the entry points wholly outside the file.
    const uint64_t beyond = bytes.size() + 4096;
    if (ansi)
        WriteLE32(bytes.data() + it->second + 4, static_cast<uint32_t>(beyond));
    else
        WriteLE64(bytes.data() + it->second + 8, beyond);
}

void CStoreImage::AliasBlock(uint64_t bid, uint64_t target)
{
    const auto entry = bbtEntryOffsets.find(bid);
    const auto source = bbtEntryOffsets.find(target);
    // Both BIDs need BBT entries; otherwise nothing changes.
    if (entry == bbtEntryOffsets.end() || source == bbtEntryOffsets.end())
        return;
    // ib and cb, and in 4K files cbInflated, follow the BID.
    const uint64_t from = ansi ? 4 : 8;
    // Copies entry bytes [from, to): 4..10 for ANSI, 8..18 for Unicode, and 8..20 with wide
    // counts. The aliased entry keeps its own BID but names the target's block.
    const uint64_t to = ansi ? 10 : (wideCounts ? 20 : 18);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(source->second + from),
              bytes.begin() + static_cast<std::ptrdiff_t>(source->second + to),
              bytes.begin() + static_cast<std::ptrdiff_t>(entry->second + from));
}

void CStoreImage::SetInflatedSize(uint64_t bid, uint16_t size)
{
    const auto it = bbtEntryOffsets.find(bid);
    // Only files with wide counts have an inflated size at entry offset 18; otherwise nothing
    // changes.
    if (it != bbtEntryOffsets.end() && wideCounts)
        WriteLE16(bytes.data() + it->second + 18, size);
}

void CStoreImage::Truncate(uint64_t size)
{
    // Only shrinks; a size at or past the current length leaves the image unchanged.
    if (size < bytes.size())
        bytes.resize(size);
}

void CStoreImage::ZeroPage(uint64_t pageIb)
{
    // A page that would run past the end is left whole rather than partly zeroed.
    if (pageIb + pageSize <= bytes.size())
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(pageIb),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pageIb + pageSize), 0);
}
