/*
 * Turns a property's type and value into the text of the advanced-properties grid. FormatPropValue
 * switches on the type. Scalars are read again from the list's first property with the id, dates
 * go through DateText, which gives empty text outside years 100 to 9999, and strings are read only
 * up to a cap. The other listed types fall through to FormatHexDump, which takes the value from
 * memory, held bytes or a temp file, in that order, each with its own size cap.
 */
#include "properties/PropertyValueText.h"

#include "platform/BinaryFile.h"
#include "platform/FileTime.h"
#include "platform/LittleEndian.h"
#include "platform/ShownText.h"
#include "store/PropertyList.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <cstring>

namespace {

struct TypeName
{
    uint16_t type;
    const char* text;
};

// GetPropTypeName searches this table from the start; a type not in it is named "Unknown".
constexpr TypeName kTypeNames[] = {
    {0x0000, "Unspecified"},
    {0x0001, "NULL"},
    {0x0002, "Integer 16-bit signed"},
    {0x0003, "Integer 32-bit signed"},
    {0x0004, "Floating point single precision (32-bit)"},
    {0x0005, "Floating point double precision (64-bit)"},
    {0x0006, "Currency (64-bit)"},
    {0x0007, "Application time (64-bit)"},
    {0x000A, "Error value (32-bit)"},
    {0x000B, "Boolean"},
    {0x000D, "Embedded object"},
    {0x0014, "Integer 64-bit signed"},
    {0x001E, "Extended ASCII string"},
    {0x001F, "UTF-16 Unicode string"},
    {0x0040, "Windows Filetime (64-bit)"},
    {0x0048, "GUID (128-bit)"},
    {0x00FB, "Server identifier"},
    {0x00FD, "Restriction"},
    {0x00FE, "Rule actions"},
    {0x0102, "Binary data"},
    {0x1002, "Array of Integer 16-bit signed values"},
    {0x1003, "Array of Integer 32-bit signed values"},
    {0x1004, "Array of Floating point single precision (32-bit) values"},
    {0x1005, "Array of Floating point double precision (64-bit) values"},
    {0x1006, "Array of Currency (64-bit) values"},
    {0x1007, "Array of Application time (64-bit) values"},
    {0x1014, "Array of Integer 64-bit signed values"},
    {0x101E, "Array of Extended ASCII string values"},
    {0x101F, "Array of UTF-16 Unicode string values"},
    {0x1040, "Array of Windows Filetime (64-bit) values"},
    {0x1048, "Array of GUID (128-bit) values"},
    {0x1102, "Array of Binary data values"},
};

// The types shown as their bytes.
constexpr uint16_t kHexTypes[] = {0x0000, 0x000A, 0x000D, 0x0048, 0x00FB, 0x00FD, 0x00FE, 0x0102, 0x1002,
                                  0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1014, 0x101E, 0x101F, 0x1040,
                                  0x1048, 0x1102};

constexpr size_t kMemoryDumpLimit = size_t(1) << 20;
// The caps count bytes: 1001 bytes make 62 full lines of sixteen and a last line of 9.
constexpr size_t kTempFileDumpLimit = 1001;
// The date type's range: years 100 to 9999.
constexpr int kFirstDateYear = 100;
constexpr int kLastDateYear = 9999;
// Formatted with the C locale, so AM, PM and the digits do not follow the user's language.
const QString kDateFormat = QStringLiteral("M/d/yyyy h:mm:ss AP");

QString DateText(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid() || date.year() < kFirstDateYear || date.year() > kLastDateYear)
        return {};
    return QLocale::c().toString(QDateTime(date, time), kDateFormat);
}

QString FileTimeText(uint64_t fileTime)
{
    LocalTimeFields local;
    // A FILETIME that cannot be turned into local time shows as empty text.
    if (!FileTimeToLocalTime(fileTime, local))
        return {};
    return DateText(QDate(local.year, local.month, local.day), QTime(local.hour, local.minute, local.second));
}

// Days since 30 December 1899; the fraction is the time of day, also for
// dates before that day.
QString OleDateText(double value)
{
    // The bounds keep the day count near the span DateText accepts; NaN or infinity shows as empty
    // text.
    if (!std::isfinite(value) || value < -657434.0 || value > 2958466.0)
        return {};
    double whole = std::trunc(value);
    // The size of the fraction gives the time even below zero: -1.25 gives whole -1 and 0.25 of a
    // day, 21600 seconds, so 29 Dec 1899 6:00:00 AM.
    int seconds = static_cast<int>(std::lround(std::fabs(value - whole) * 86400.0));
    // Rounding can reach a full day: 0.9999999 gives 86399.99, which rounds to 86400, so the day
    // moves on to 31 Dec 1899 and the time to 0:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += value < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    return DateText(date, QTime(0, 0).addSecs(seconds));
}

QString HexBytes(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    // Three characters per byte plus CR LF every sixteen bytes: 32 bytes reserve 96 + 4 = 100.
    text.reserve(static_cast<qsizetype>(count * 3 + count / 8));
    for (size_t i = 0; i < count; ++i) {
        text += QLatin1Char(kDigits[bytes[i] >> 4]);
        text += QLatin1Char(kDigits[bytes[i] & 0x0F]);
        text += QLatin1Char(' ');
        if ((i + 1) % 16 == 0)
            text += QStringLiteral("\r\n");
    }
    return text;
}

uint32_t Read32(const CPropertyList& props, uint16_t propId)
{
    const CPropertyItem* item = props.Find(propId);
    // Only a value of exactly 4 bytes is read; any other size, or a missing property, gives 0.
    return item && item->cb == 4 && item->value.size() >= 4 ? ReadLE32(item->value.data()) : 0;
}

} // namespace

QString GetPropTypeName(uint16_t propType)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.type == propType)
            return QString::fromLatin1(entry.text);
    return QStringLiteral("Unknown");
}

uint64_t GetInt64(const CPropertyList& props, uint16_t propId)
{
    const CPropertyItem* item = props.Find(propId);
    if (!item)
        return 0;
    // An 8-byte value is read whole and a 4-byte one zero-extended, so a 32-bit -1 becomes
    // 4294967295.
    if (item->cb == 8 && item->value.size() >= 8)
        return ReadLE64(item->value.data());
    if (item->cb == 4 && item->value.size() >= 4)
        return ReadLE32(item->value.data());
    return 0;
}

QString FormatHexDump(const CPropertyItem& item)
{
    // The in-memory dump is used whenever it gives any text. Held bytes come next, capped like a
    // temp file, and the temp file comes last.
    const size_t inMemory = std::min<size_t>(item.cb, item.value.size());
    QString text = HexBytes(item.value.data(), std::min(inMemory, kMemoryDumpLimit));
    if (text.isEmpty() && !item.held.isEmpty())
        return HexBytes(reinterpret_cast<const uint8_t*>(item.held.constData()),
                        std::min<size_t>(static_cast<size_t>(item.held.size()), kTempFileDumpLimit));
    if (!text.isEmpty() || item.path.isEmpty())
        return text;
    CBinaryFile file;
    if (!file.OpenRead(item.path))
        return {};
    uint8_t buffer[kTempFileDumpLimit];
    // A short read dumps only the bytes actually read.
    const uint64_t read = file.Read(buffer, sizeof(buffer));
    return HexBytes(buffer, static_cast<size_t>(read));
}

QString FormatPropValue(const CPropertyItem& item, const CPropertyList& props, uint16_t propId, uint16_t propType)
{
    switch (propType) {
    case 0x0001:
        return QStringLiteral("NULL");
    case 0x0002: {
        // The store hands an inline 16-bit value over in its 4-byte record;
        // the value is the record's low half.
        const CPropertyItem* found = props.Find(propId);
        const bool sized = found && (found->cb == 2 || found->cb == 4) && found->value.size() >= found->cb;
        // Little-endian: bytes FE FF give 0xFFFE, cast to -2; in a 4-byte record the upper two
        // bytes are ignored.
        const int16_t value = sized ? static_cast<int16_t>(found->value[0] | (found->value[1] << 8)) : 0;
        return QString::number(value);
    }
    case 0x0003:
        return QString::number(static_cast<int32_t>(Read32(props, propId)));
    case 0x0004: {
        const uint32_t bits = Read32(props, propId);
        float value = 0;
        // The bits are copied, not converted, so the stored IEEE float shows as its value.
        std::memcpy(&value, &bits, sizeof(value));
        return QString::asprintf("%f", static_cast<double>(value));
    }
    case 0x0005: {
        const uint64_t bits = GetInt64(props, propId);
        double value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return QString::asprintf("%f", value);
    }
    case 0x0006:
    case 0x0014:
        // Both show the integer from GetInt64 as signed and zero-padded to at least five digits:
        // 42 shows as 00042.
        return QString::asprintf("%05lld", static_cast<long long>(GetInt64(props, propId)));
    case 0x0007: {
        const uint64_t bits = GetInt64(props, propId);
        double value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return OleDateText(value);
    }
    case 0x0040:
        return FileTimeText(GetInt64(props, propId));
    case 0x000B: {
        // A boolean comes as its byte or, from the store, in its 4-byte
        // record whose first byte is the value.
        const CPropertyItem* found = props.Find(propId);
        const bool sized = found && (found->cb == 1 || found->cb == 4) && found->value.size() >= found->cb;
        // Any non-zero first byte counts as TRUE; a missing or oddly sized value shows FALSE.
        return sized && found->value[0] != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    case 0x001E:
    case 0x001F:
        // A grid cell shows a line's worth (a character takes at most two
        // bytes): a body of many megabytes is not read whole to be cut.
        return props.GetString(propId, false, 2 * static_cast<uint64_t>(kShownLineLength + 1));
    default:
        break;
    }
    // A type the switch does not handle shows its bytes only when it is listed in kHexTypes; any
    // other type gives empty text.
    for (const uint16_t type : kHexTypes)
        if (type == propType)
            return FormatHexDump(item);
    return {};
}
