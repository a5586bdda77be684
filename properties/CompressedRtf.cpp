#include "properties/CompressedRtf.h"

#include "platform/BinaryFile.h"
#include "platform/LittleEndian.h"

#include <QFile>
#include <array>
#include <cerrno>

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kTypeCompressed = 0x75465A4C;   // "LZFu"
constexpr uint32_t kTypeUncompressed = 0x414C454D; // "MELA"
constexpr uint32_t kDictionarySize = 4096;
constexpr uint32_t kDictionaryMask = kDictionarySize - 1;

// The dictionary every LZFu stream starts from: common RTF prefix text.
constexpr char kInitialDictionary[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr uint32_t kInitialDictionarySize = sizeof(kInitialDictionary) - 1;
static_assert(kInitialDictionarySize == 207);

// The stream's CRC-32: the reflected 0xEDB88320 polynomial started at 0 with
// no final inversion, unlike zlib's.
const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

uint32_t StreamCrc(const uint8_t* bytes, uint64_t length)
{
    const auto& table = CrcTable();
    uint32_t crc = 0;
    for (uint64_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void DecodeLzfu(const uint8_t* data, uint64_t length, uint32_t rawSize, QByteArray& out)
{
    std::array<uint8_t, kDictionarySize> dictionary{};
    std::copy_n(reinterpret_cast<const uint8_t*>(kInitialDictionary), kInitialDictionarySize, dictionary.begin());
    uint32_t writePos = kInitialDictionarySize;
    // RAWSIZE is only a hint: a crafted one must not reserve gigabytes.
    out.reserve(static_cast<qsizetype>(std::min<uint64_t>(rawSize, length * 8 + 16)));
    auto emit = [&](uint8_t byte) {
        out.append(static_cast<char>(byte));
        dictionary[writePos] = byte;
        writePos = (writePos + 1) & kDictionaryMask;
    };
    uint64_t pos = 0;
    while (pos < length) {
        const uint8_t control = data[pos++];
        for (int bit = 0; bit < 8; ++bit) {
            if (pos >= length)
                return;
            if (!(control & (1u << bit))) {
                emit(data[pos++]);
                continue;
            }
            if (pos + 2 > length)
                return;
            const uint16_t reference = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
            pos += 2;
            const uint32_t offset = reference >> 4;
            const uint32_t count = (reference & 0x0F) + 2;
            if (offset == writePos)
                return;
            for (uint32_t i = 0; i < count; ++i)
                emit(dictionary[(offset + i) & kDictionaryMask]);
        }
    }
}

} // namespace

bool DecompressRtfBytes(const uint8_t* bytes, uint64_t length, QByteArray& rtf, bool* crcOk)
{
    rtf.clear();
    if (crcOk)
        *crcOk = false;
    if (!bytes || length < kHeaderSize)
        return false;
    const uint32_t compSize = ReadLE32(bytes);
    const uint32_t rawSize = ReadLE32(bytes + 4);
    const uint32_t type = ReadLE32(bytes + 8);
    const uint32_t crc = ReadLE32(bytes + 12);
    if (type != kTypeCompressed && type != kTypeUncompressed)
        return false;
    // COMPSIZE counts from the end of its own field; a stream cut short is
    // read as far as it goes.
    const uint64_t end = std::min<uint64_t>(length, uint64_t(compSize) + 4);
    const uint64_t dataLength = end > kHeaderSize ? end - kHeaderSize : 0;
    const uint8_t* data = bytes + kHeaderSize;
    if (type == kTypeUncompressed) {
        const uint64_t available = length - kHeaderSize;
        rtf = QByteArray(reinterpret_cast<const char*>(data),
                         static_cast<qsizetype>(std::min<uint64_t>(rawSize, available)));
        if (crcOk)
            *crcOk = true;
        return true;
    }
    DecodeLzfu(data, dataLength, rawSize, rtf);
    if (crcOk)
        *crcOk = uint64_t(compSize) + 4 <= length && StreamCrc(data, dataLength) == crc;
    return true;
}

bool DecompressRtf(const uint8_t* bytes, uint64_t length, const QString& outPath, bool* crcOk)
{
    QByteArray rtf;
    if (!DecompressRtfBytes(bytes, length, rtf, crcOk))
        return false;
    // Created anew: a name already there (a planted link among them) is
    // removed, never written through. The names are mostly fresh, so the
    // removal is tried only once the name turns out to be taken.
    CBinaryFile file;
    if (!file.CreateExclusive(outPath)
        && (errno != EEXIST || !QFile::remove(outPath) || !file.CreateExclusive(outPath)))
        return false;
    file.Write(rtf.constData(), static_cast<uint64_t>(rtf.size()));
    return true;
}
