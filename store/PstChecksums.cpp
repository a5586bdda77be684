#include "store/PstChecksums.h"

#include <array>
#include <cstddef>
#include <vector>

#include <isa-l/crc.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// Below this length the call into the library costs more than the tables.
constexpr uint64_t kLibraryFromLength = 16;
constexpr uint32_t kUnitBytes = 64;
constexpr size_t kShiftTableUnits = 1100;

// a times b modulo the polynomial, in the reflected bit order of the CRC.
// Without branches: the raw scan multiplies once per candidate block, with
// bits that a predictor cannot guess.
uint32_t MultiplyModPoly(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (int bit = 31; bit >= 0; --bit) {
        product ^= b & (0u - ((a >> bit) & 1u));
        b = (b >> 1) ^ (kCrcPolynomial & (0u - (b & 1u)));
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

// The slicing-by-8 form, for runs too short to be worth a library call.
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

// ISA-L's gzip CRC is the same polynomial with an inversion before and
// after, which cancels here; it folds with carry-less multiplies, several
// times faster than zlib's tables on the raw scan's per-unit CRCs.
uint32_t ComputeCRC(uint32_t crc, const void* data, uint64_t length)
{
    if (length < kLibraryFromLength)
        return ComputeCRCBytes(crc, data, length);
    return ~crc32_gzip_refl(~crc, static_cast<const unsigned char*>(data), length);
}

#if defined(__x86_64__)
// The same product with one carry-less multiply: the raw scan moves a CRC
// once per candidate block, and the bit loop above is most of that cost. The
// 63-bit product, one bit up, holds x^0..x^31 in its high half; its low half
// is the rest times x^32, which four table steps over zero bytes reduce.
static __attribute__((target("pclmul"))) uint32_t MultiplyByClmul(uint32_t a, uint32_t b)
{
    const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)),
                                                 _mm_cvtsi32_si128(static_cast<int>(b)), 0);
    const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(product)) << 1;
    const uint32_t lo = static_cast<uint32_t>(v);
    const auto& t = kCrcTables;
    return static_cast<uint32_t>(v >> 32) ^ t[3][lo & 0xFF] ^ t[2][(lo >> 8) & 0xFF] ^ t[1][(lo >> 16) & 0xFF]
         ^ t[0][lo >> 24];
}

static const bool kHasClmul = __builtin_cpu_supports("pclmul");
#endif

uint32_t CombineCRC(uint32_t crcA, uint32_t crcB, uint64_t lengthB)
{
#if defined(__x86_64__)
    if (kHasClmul)
        return MultiplyByClmul(ShiftFactor(lengthB), crcA) ^ crcB;
#endif
    return MultiplyModPoly(ShiftFactor(lengthB), crcA) ^ crcB;
}
