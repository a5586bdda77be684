/*
 * Builds a heap-on-node in memory. Allocate appends each allocation to the last block and opens a
 * new block when the block's finished size would pass the limit or its index range is full; it
 * returns a HID packing the block index and the allocation's 1-based index above five low zero
 * bits. Replace finds an allocation through the same split and swaps its bytes. Finish lays out
 * each block as header, allocations back to back, even padding, then the page map of count, two
 * zero bytes and offsets, with the map's position in the block's first two bytes.
 */
#include "HeapWriter.h"

#include "platform/LittleEndian.h"

namespace {

constexpr uint32_t kHnHeaderSize = 12;
constexpr uint32_t kPageHeaderSize = 2;
constexpr uint32_t kBitmapHeaderSize = 66;
constexpr uint8_t kHeapSignature = 0xEC;

} // namespace

// Block 0 carries the 12-byte heap header; blocks 8, 136, 264 and every 128th after carry the
// 66-byte bitmap header; all others carry a 2-byte page header.
uint32_t CHeapWriter::HeaderSize(size_t blockIndex)
{
    if (blockIndex == 0)
        return kHnHeaderSize;
    return (blockIndex % 128) == 8 ? kBitmapHeaderSize : kPageHeaderSize;
}

uint32_t CHeapWriter::BlockSize(size_t blockIndex, uint32_t used, size_t allocations)
{
    const uint32_t data = HeaderSize(blockIndex) + used;
    // The map starts at an even offset and holds 4 bytes, then one start offset per allocation
    // plus the end: block 1 with 11 bytes in 2 allocations gives 13, then 14, then 14 + 4 + 6 =
    // 24.
    const uint32_t mapStart = (data + 1) & ~1u;
    return mapStart + 4 + 2 * static_cast<uint32_t>(allocations + 1);
}

uint32_t CHeapWriter::Allocate(std::vector<uint8_t> bytes)
{
    if (m_blocks.empty())
        m_blocks.emplace_back();
    Block* block = &m_blocks.back();
    // Only the size is tried: copying the block's allocations for the trial
    // made each allocation cost as much as the block so far.
    const uint32_t used = block->used + static_cast<uint32_t>(bytes.size());
    // With 11 index bits a block holds at most 2047 allocations.
    const size_t maxAllocations = (size_t(1) << m_indexBits) - 1;
    // An empty block always takes the allocation, so one that alone exceeds the limit still fits,
    // and the next allocation then opens a new block.
    if (!block->allocations.empty()
        && (BlockSize(m_blocks.size() - 1, used, block->allocations.size() + 1) > m_maxBlockBytes
            || block->allocations.size() >= maxAllocations)) {
        m_blocks.emplace_back();
        block = &m_blocks.back();
    }
    block->used += static_cast<uint32_t>(bytes.size());
    block->allocations.push_back(std::move(bytes));
    const uint32_t index = static_cast<uint32_t>(block->allocations.size());
    // With 11 index bits, the second allocation of block 1 gives (1 << 16) | (2 << 5) = 0x10040.
    return (static_cast<uint32_t>(m_blocks.size() - 1) << (5 + m_indexBits)) | (index << 5);
}

void CHeapWriter::Replace(uint32_t hid, std::vector<uint8_t> bytes)
{
    Block& block = m_blocks.at(hid >> (5 + m_indexBits));
    // The HID's index is 1-based, hence the - 1; at() throws for a HID that names no block or
    // allocation.
    std::vector<uint8_t>& allocation = block.allocations.at(((hid >> 5) & ((1u << m_indexBits) - 1)) - 1);
    // The allocation stays in its block whatever its new size; only the block's used count
    // follows.
    block.used = block.used - static_cast<uint32_t>(allocation.size()) + static_cast<uint32_t>(bytes.size());
    allocation = std::move(bytes);
}

std::vector<std::vector<uint8_t>> CHeapWriter::Finish(uint8_t clientSig, uint32_t hidUserRoot) const
{
    std::vector<std::vector<uint8_t>> result;
    for (size_t k = 0; k < m_blocks.size(); ++k) {
        const Block& block = m_blocks[k];
        std::vector<uint8_t> bytes(HeaderSize(k), 0);
        // The first offset is where the allocations begin, and each allocation adds its end, so n
        // allocations give n + 1 offsets.
        std::vector<uint16_t> offsets{static_cast<uint16_t>(bytes.size())};
        for (const std::vector<uint8_t>& allocation : block.allocations) {
            bytes.insert(bytes.end(), allocation.begin(), allocation.end());
            offsets.push_back(static_cast<uint16_t>(bytes.size()));
        }
        if (bytes.size() % 2)
            bytes.push_back(0);
        const uint16_t ibHnpm = static_cast<uint16_t>(bytes.size());
        bytes.resize(bytes.size() + 4 + 2 * offsets.size(), 0);
        WriteLE16(bytes.data() + ibHnpm, static_cast<uint16_t>(block.allocations.size()));
        for (size_t i = 0; i < offsets.size(); ++i)
            WriteLE16(bytes.data() + ibHnpm + 4 + 2 * i, offsets[i]);
        // Each block's first two bytes give where its page map starts.
        WriteLE16(bytes.data(), ibHnpm);
        // Only block 0 also gets the heap signature, the client signature and the user root HID.
        if (k == 0) {
            bytes[2] = kHeapSignature;
            bytes[3] = clientSig;
            WriteLE32(bytes.data() + 4, hidUserRoot);
        }
        result.push_back(std::move(bytes));
    }
    return result;
}
