#pragma once
// The XBLOCK / XXBLOCK of a data tree: btype, level, entry count, total size,
// then the child BIDs, 4 bytes each in ANSI files and 8 in Unicode files.
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstdint>

constexpr uint8_t kBtypeDataTree = 0x01;
constexpr uint32_t kDataTreeHeaderSize = 8;
// Data trees have an XXBLOCK above XBLOCKs at most; anything deeper is damage.
constexpr int kMaxDataTreeDepth = 1;

// The entries the block claims, cut to those its bytes hold whole.
inline uint32_t DataTreeEntryCount(const uint8_t* bytes, uint64_t length, bool ansi)
{
    if (length < kDataTreeHeaderSize)
        return 0;
    const uint64_t fitting = (length - kDataTreeHeaderSize) / (ansi ? 4 : 8);
    return static_cast<uint32_t>(std::min<uint64_t>(ReadLE16(bytes + 2), fitting));
}

// lcbTotal: the bytes of data the whole tree below this block holds.
inline uint32_t DataTreeTotalSize(const uint8_t* bytes)
{
    return ReadLE32(bytes + 4);
}

inline uint64_t DataTreeEntry(const uint8_t* bytes, uint32_t index, bool ansi)
{
    const uint8_t* e = bytes + kDataTreeHeaderSize + (ansi ? 4 : 8) * index;
    return ansi ? ReadLE32(e) : ReadLE64(e);
}
