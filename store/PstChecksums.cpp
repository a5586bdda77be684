#include "store/PstChecksums.h"

#include <array>
#include <cstddef>
#include <vector>

#include <zlib.h>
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
constexpr uint64_t kZlibFromLength = 512;
constexpr uint64_t kLargestZlibPiece = 1u << 30;
constexpr uint32_t kUnitBytes = 64;
constexpr size_t kShiftTableUnits = 1100;

// a times b modulo the polynomial, in the reflected bit order of the CRC.
uint32_t MultiplyModPoly(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

// x to the power 8 * length, the factor that moves a CRC over length bytes.
uint32_t ShiftFactor(uint64_t length)
{
    static const std::vector<uint32_t> unitTable = [] {
        std::vector<uint32_t> table(kShiftTableUnits);
        uint32_t overUnit = 1u << 31;
        for (uint32_t i = 0; i < kUnitBytes; ++i)
            overUnit = MultiplyModPoly(overUnit, 1u << 23);
        table[0] = 1u << 31;
        for (size_t i = 1; i < table.size(); ++i)
            table[i] = MultiplyModPoly(table[i - 1], overUnit);
        return table;
    }();
    if (length % kUnitBytes == 0 && length / kUnitBytes < kShiftTableUnits)
        return unitTable[length / kUnitBytes];
    uint32_t factor = 1u << 31;
    uint32_t power = 1u << 23;  // x^8
    for (uint64_t n = length; n != 0; n >>= 1) {
        if (n & 1)
            factor = MultiplyModPoly(factor, power);
        power = MultiplyModPoly(power, power);
    }
    return factor;
}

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

// The slicing-by-8 form; long runs go through zlib's CRC-32, which is the
// same polynomial with an inversion before and after that cancels here.
static uint32_t ComputeCRCBytes(uint32_t crc, const void* data, uint64_t length)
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

uint32_t ComputeCRC(uint32_t crc, const void* data, uint64_t length)
{
    if (length < kZlibFromLength)
        return ComputeCRCBytes(crc, data, length);
    const auto* p = static_cast<const Bytef*>(data);
    uLong value = ~crc & 0xFFFFFFFFu;
    while (length > 0) {
        const uint64_t piece = length < kLargestZlibPiece ? length : kLargestZlibPiece;
        value = crc32(value, p, static_cast<uInt>(piece));
        p += piece;
        length -= piece;
    }
    return ~static_cast<uint32_t>(value);
}

uint32_t CombineCRC(uint32_t crcA, uint32_t crcB, uint64_t lengthB)
{
    return MultiplyModPoly(ShiftFactor(lengthB), crcA) ^ crcB;
}

namespace {

constexpr int kUnitStreams = 4;

inline uint32_t SliceStep(uint32_t crc, const uint8_t* p)
{
    const auto& t = kCrcTables;
    const uint32_t one = LoadLE32(p) ^ crc;
    const uint32_t two = LoadLE32(p + 4);
    return t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24]
         ^ t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
}

using UnitShiftTables = std::array<std::array<uint32_t, 256>, 4>;

UnitShiftTables MakeUnitShiftTables()
{
    UnitShiftTables tables{};
    const uint32_t factor = ShiftFactor(kUnitBytes);
    for (int byte = 0; byte < 4; ++byte)
        for (uint32_t b = 0; b < 256; ++b)
            tables[byte][b] = MultiplyModPoly(factor, b << (8 * byte));
    return tables;
}

} // namespace

// Independent units interleaved, so the table lookups of one unit overlap
// those of the others instead of waiting on each other.
void ComputeUnitCRCs(const uint8_t* data, size_t units, uint32_t* crcs)
{
    size_t u = 0;
    for (; u + kUnitStreams <= units; u += kUnitStreams) {
        uint32_t c[kUnitStreams] = {};
        const uint8_t* p = data + u * kUnitBytes;
        for (uint32_t at = 0; at < kUnitBytes; at += 8)
            for (int s = 0; s < kUnitStreams; ++s)
                c[s] = SliceStep(c[s], p + s * kUnitBytes + at);
        for (int s = 0; s < kUnitStreams; ++s)
            crcs[u + s] = c[s];
    }
    for (; u < units; ++u)
        crcs[u] = ComputeCRCBytes(0, data + u * kUnitBytes, kUnitBytes);
}

uint32_t ShiftOverUnit(uint32_t crc)
{
    static const UnitShiftTables tables = MakeUnitShiftTables();
    return tables[0][crc & 0xFF] ^ tables[1][(crc >> 8) & 0xFF] ^ tables[2][(crc >> 16) & 0xFF]
         ^ tables[3][crc >> 24];
}
