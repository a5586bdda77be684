#include "store/PstChecksums.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr int kSliceTables = 8;

using CrcTables = std::array<std::array<uint32_t, 256>, kSliceTables>;

constexpr CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int t = 1; t < kSliceTables; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

inline uint32_t CrcByte(uint32_t crc, uint8_t byte)
{
    return kCrcTables[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
         | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

uint16_t ComputeSig(uint32_t ib, uint32_t bid)
{
    const uint32_t x = ib ^ bid;
    return static_cast<uint16_t>((x >> 16) ^ x);
}

uint16_t ComputeSig64(uint64_t ib, uint64_t bid)
{
    return ComputeSig(static_cast<uint32_t>(ib), static_cast<uint32_t>(bid));
}

uint32_t ComputeCRC(uint32_t crc, const void* data, uint64_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (length >= 4) {
        while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && length > 0) {
            crc = CrcByte(crc, *p++);
            --length;
        }
    }
    const auto& t = kCrcTables;
    while (length >= 8) {
        const uint32_t one = LoadLE32(p) ^ crc;
        const uint32_t two = LoadLE32(p + 4);
        crc = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24]
            ^ t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = CrcByte(crc, *p++);
    return crc;
}
