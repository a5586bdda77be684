#pragma once
// A written store as bytes, with where its B-tree pages and BBT entries lie,
// so tests can damage it on purpose before saving it to a file.
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

struct CPageInfo
{
    uint64_t ib = 0;
    bool bbt = false;
    uint8_t level = 0;
    std::vector<uint64_t> childIbs; // intermediate pages
};

class CStoreImage
{
public:
    std::vector<uint8_t> bytes;
    uint64_t nbtRoot = 0;
    uint64_t bbtRoot = 0;
    uint32_t pageSize = 512;
    uint32_t countsOffset = 0;
    uint32_t ptypeOffset = 0;
    bool wideCounts = false;
    bool ansi = false;
    std::vector<CPageInfo> pages;
    // Where each block's BBT entry lies: file offset of the entry.
    std::map<uint64_t, uint64_t> bbtEntryOffsets;
    std::map<uint64_t, uint64_t> blockOffsets;

    bool WriteToFile(const QString& path) const;

    // Damage on purpose: only the test store builder defines these.
    const CPageInfo* FindPage(bool bbt, int minLevel) const;
    void PointChildBackTo(const CPageInfo& page, uint64_t targetIb);
    void SetPageType(uint64_t pageIb, uint8_t ptype);
    void SetCEntAboveMax(uint64_t pageIb);
    void MoveBlockBeyondEnd(uint64_t bid);
    // The BBT entry of bid names the place and size of target's block, so
    // two BIDs read the same bytes.
    void AliasBlock(uint64_t bid, uint64_t target);
    // 4K files: the size the BBT says the block inflates to.
    void SetInflatedSize(uint64_t bid, uint16_t size);
    void Truncate(uint64_t size);
    void ZeroPage(uint64_t pageIb);
};
