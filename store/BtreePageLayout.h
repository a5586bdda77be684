#pragma once
// Where the B-tree pages of each file layout keep their counts and page type,
// how many entries of which size a page holds, and how blocks are aligned and
// trailed. The store reader, the raw scan and the test store writer all read
// or write pages by these figures.
#include <cstdint>

constexpr uint8_t kPtypeBbt = 0x80;
constexpr uint8_t kPtypeNbt = 0x81;

struct BtreePageLayout
{
    uint32_t pageSize;
    uint32_t countsOffset;
    bool wideCounts;       // 4K pages keep 16-bit entry counts
    uint32_t ptypeOffset;
    uint16_t nbtLeafMax;
    uint8_t nbtLeafCbEnt;
    uint16_t otherMax;
    uint8_t otherCbEnt;
    uint32_t blockAlign;
    uint32_t trailerSize;
};

inline constexpr BtreePageLayout kAnsiPageLayout{512, 496, false, 500, 31, 16, 41, 12, 64, 12};
inline constexpr BtreePageLayout kUnicodePageLayout{512, 488, false, 496, 15, 32, 20, 24, 64, 16};
inline constexpr BtreePageLayout k4KPageLayout{4096, 4056, true, 4072, 126, 32, 169, 24, 512, 24};

inline const BtreePageLayout& PageLayoutFor(bool is4K, bool ansi)
{
    return is4K ? k4KPageLayout : (ansi ? kAnsiPageLayout : kUnicodePageLayout);
}
