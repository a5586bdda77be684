/*
 * Assembles values from bytes lowest-first and writes them back the same way; the span readers
 * check the field's bounds through FitsIn before calling the pointer readers. For example, the
 * bytes 0x34 0x12 read as 0x1234.
 */
#pragma once
// Little-endian readers for on-disk fields. The pointer forms read at any
// alignment; the span forms never read past their buffer and yield 0 when the
// field does not fit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline uint16_t ReadLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
         | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t ReadLE64(const uint8_t* p)
{
    // The low four bytes make the low half: 01 00 00 00 02 00 00 00 reads as 0x0000000200000001.
    return static_cast<uint64_t>(ReadLE32(p)) | (static_cast<uint64_t>(ReadLE32(p + 4)) << 32);
}

inline bool FitsIn(size_t bufferSize, uint64_t offset, uint64_t length)
{
    // Compares length against the room left after offset rather than adding offset and length, so
    // a huge offset cannot wrap around. For example, a 10-byte buffer at offset 8 has 2 bytes
    // left, so a 4-byte field fails.
    return offset <= bufferSize && length <= bufferSize - offset;
}

inline uint16_t ReadLE16(std::span<const uint8_t> buf, uint64_t offset)
{
    return FitsIn(buf.size(), offset, 2) ? ReadLE16(buf.data() + offset) : 0;
}

inline uint32_t ReadLE32(std::span<const uint8_t> buf, uint64_t offset)
{
    return FitsIn(buf.size(), offset, 4) ? ReadLE32(buf.data() + offset) : 0;
}

inline uint64_t ReadLE64(std::span<const uint8_t> buf, uint64_t offset)
{
    return FitsIn(buf.size(), offset, 8) ? ReadLE64(buf.data() + offset) : 0;
}

inline void WriteLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void WriteLE32(uint8_t* p, uint32_t v) { WriteLE16(p, uint16_t(v)); WriteLE16(p + 2, uint16_t(v >> 16)); }
inline void WriteLE64(uint8_t* p, uint64_t v) { WriteLE32(p, uint32_t(v)); WriteLE32(p + 4, uint32_t(v >> 32)); }
