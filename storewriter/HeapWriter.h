#pragma once
// Writes a heap-on-node: allocations laid into blocks of a chosen size, each
// block with its header and page map, addressed by HIDs.
#include <cstddef>
#include <cstdint>
#include <vector>

class CHeapWriter
{
public:
    // indexBits: the width of a HID's allocation index. 11 in every layout
    // as the format describes it; the tables of 4K files are written with
    // 14 (block index from bit 19), as other readers of those files take them.
    explicit CHeapWriter(uint32_t maxBlockBytes, uint32_t indexBits = 11)
        : m_maxBlockBytes(maxBlockBytes), m_indexBits(indexBits)
    {
    }

    // Returns the allocation's HID; a new block starts when it does not fit.
    uint32_t Allocate(std::vector<uint8_t> bytes);
    void Replace(uint32_t hid, std::vector<uint8_t> bytes);
    // The finished blocks: block 0 with the HNHDR, the others with their
    // page header (or the bitmap header every 128 blocks from block 8).
    std::vector<std::vector<uint8_t>> Finish(uint8_t clientSig, uint32_t hidUserRoot) const;

private:
    struct Block
    {
        std::vector<std::vector<uint8_t>> allocations;
        uint32_t used = 0;
    };
    static uint32_t HeaderSize(size_t blockIndex);
    static uint32_t BlockSize(size_t blockIndex, uint32_t used, size_t allocations);

    uint32_t m_maxBlockBytes;
    uint32_t m_indexBits;
    std::vector<Block> m_blocks;
};
