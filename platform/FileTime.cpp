/*
 * Converts FILETIME ticks to local broken-down time through localtime_r, and formats such fields
 * with strftime_l in a C locale created once, so the text does not follow the process locale.
 */
#include "platform/FileTime.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace {

constexpr uint64_t kLargestConvertibleFileTime = 0x7FFFFFFFFFFFFFFFull;
constexpr size_t kFormatBufferSize = 256;

locale_t CLocale()
{
    // Created on first use and kept for the process; a null result makes FormatTimeFields return
    // an empty string.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

std::tm TmFromFields(const LocalTimeFields& f)
{
    std::tm tm {};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_wday = f.dayOfWeek;
    tm.tm_yday = f.dayOfYear;
    tm.tm_isdst = -1;
    return tm;
}

} // namespace

bool FileTimeToLocalTime(uint64_t fileTime, LocalTimeFields& local)
{
    if (fileTime > kLargestConvertibleFileTime)
        return false;
    // The integer division drops sub-second ticks before the epoch shift: 116444736000000000 ticks
    // is 11644473600 seconds, which becomes Unix second 0, 1970-01-01 00:00 UTC.
    const int64_t unixSeconds =
        static_cast<int64_t>(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm {};
    if (!localtime_r(&t, &tm))
        return false;
    local.year = tm.tm_year + 1900;
    local.month = tm.tm_mon + 1;
    local.day = tm.tm_mday;
    local.hour = tm.tm_hour;
    local.minute = tm.tm_min;
    local.second = tm.tm_sec;
    local.dayOfWeek = tm.tm_wday;
    local.dayOfYear = tm.tm_yday;
    return true;
}

QString FormatTimeFields(const LocalTimeFields& fields, const char* format)
{
    if (!format || !*format || !CLocale())
        return {};
    const std::tm tm = TmFromFields(fields);
    char buffer[kFormatBufferSize];
    const size_t n = strftime_l(buffer, sizeof buffer, format, &tm, CLocale());
    // strftime_l gives 0 when the text does not fit the 256-byte buffer, so an overlong result
    // comes back empty.
    return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
}
