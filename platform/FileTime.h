#pragma once
// FILETIME values: 100-nanosecond ticks since 1601-01-01 00:00 UTC, kept as
// one unsigned 64-bit number (the stores hold them as two 32-bit halves).
#include <QString>
#include <cstdint>

constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

inline uint64_t MakeFileTime(uint32_t low, uint32_t high)
{
    return (static_cast<uint64_t>(high) << 32) | low;
}

// A broken-down date and time, as the Windows conversions give it.
struct LocalTimeFields
{
    int year = 0;
    int month = 0;      // 1 to 12
    int day = 0;        // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
    int dayOfYear = 0;  // 0 = 1 January
};

// The FILETIME, taken as UTC, in the local time zone, in whole seconds (the
// milliseconds are dropped). The offset is the one in force at that date, so
// summer and winter dates each get their own. False for values Windows
// refuses (the top bit set) or that the C library cannot convert.
bool FileTimeToLocalTime(uint64_t fileTime, LocalTimeFields& local);

// strftime in the C locale ("%a" is always the three-letter English weekday,
// "%p" "AM" or "PM"), whatever locale the program runs in.
QString FormatTimeFields(const LocalTimeFields& fields, const char* format);
