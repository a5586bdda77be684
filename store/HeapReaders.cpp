/*
 * Reads a heap's allocation offsets and its BTH property records from raw little-endian bytes into
 * framework lists.
 */
#include "store/HeapReaders.h"

#include "platform/LittleEndian.h"

namespace {

constexpr uint32_t kBthRecordSize = 8;

} // namespace

CInt16List ReadHnPageMap(uint16_t ibHnpm, const uint8_t* rgibAlloc, uint32_t count)
{
    CInt16List kept;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t offset = ReadLE16(rgibAlloc + 2 * i);
        if (offset <= ibHnpm)
            kept.AddTail(offset);
    }
    return kept;
}

void ReadBthRecords(const uint8_t* first, uint32_t size, CInt16List& propIds, CInt16List& propTypes,
                    CDWordList& hnids)
{
    // Stops at the last whole record: with size 20, two records are read and the last 4 bytes are
    // ignored.
    for (uint32_t at = 0; at + kBthRecordSize <= size; at += kBthRecordSize) {
        propIds.AddTail(ReadLE16(first + at));
        propTypes.AddTail(ReadLE16(first + at + 2));
        hnids.AddTail(ReadLE32(first + at + 4));
    }
}
