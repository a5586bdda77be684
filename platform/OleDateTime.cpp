/*
 * Stores a local date and time as whole seconds counted from the zero date of 30 December 1899,
 * together with a status. SetDateTime checks the fields, turns them into days since 1970 and then
 * shifts them by the zero-date offset. Fields() reverses this with floor division, so dates before
 * the zero date split correctly, and every getter and Format recomputes from it. A refused field
 * set keeps the previous seconds and only marks the status invalid.
 */
#include "platform/OleDateTime.h"

#include <ctime>

namespace {

// Years outside this range fail FieldsInRange, so SetDateTime never stores them.
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;
constexpr int64_t kSecondsPerDay = 86'400;
// Days from 1970-01-01 back to the zero date 1899-12-30.
constexpr int64_t kDaysFromZeroDateTo1970 = 25'569;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so the leap day ends a year: January and February belong to
    // the year before, e.g. 2000-02-10 is handled as year 1999.
    y -= m <= 2;
    // An era is 400 years, exactly 146097 days (400 × 365 + 97 leap days); subtracting 399 first
    // makes the division floor for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, and 1 January (month 1 maps to 10)
    // gives (153 × 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    // Floors to the era that holds the day, so the unsigned day-of-era below lies in 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Inside the algorithm months run from March, so mp 10 and 11 become January and February, and
    // the year below is raised by one for them.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, because the table is indexed by m − 1.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

bool FieldsInRange(int y, int mo, int d, int h, int mi, int s)
{
    // The month is checked before DaysInMonth in the && chain, so a bad month never indexes its
    // table; seconds stop at 59, so a leap second is refused.
    return y >= kFirstYear && y <= kLastYear && mo >= 1 && mo <= 12 && d >= 1
        && d <= DaysInMonth(y, mo) && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0
        && s <= 59;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Division rounded toward minus infinity: FloorDiv(-1, 86400) is -1, where plain division
    // gives 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

COleDateTime::COleDateTime() = default;

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // An out-of-range field leaves the seconds at 0 (the zero date) and the status invalid.
    SetDateTime(year, month, day, hour, minute, second);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!FieldsInRange(year, month, day, hour, minute, second)) {
        m_status = invalid;
        return 1;
    }
    // Example: 1970-01-01 gives 0 + 25569 days, so at 00:00:00 the stored count is 25569 × 86400 =
    // 2,209,161,600 seconds.
    const int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day)) + kDaysFromZeroDateTo1970;
    m_seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    m_status = valid;
    return 0;
}

COleDateTime COleDateTime::GetCurrentTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    COleDateTime result;
    // If localtime_r fails, the result keeps the zero date with the invalid status; a tm_sec of 60
    // later fails the range check the same way.
    if (!localtime_r(&now, &tm)) {
        result.m_status = invalid;
        return result;
    }
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    result.SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
    return result;
}

LocalTimeFields COleDateTime::Fields() const
{
    LocalTimeFields f;
    // Floor division keeps the time of day non-negative before the zero date: seconds -1 give day
    // -1 and second 86399, i.e. 23:59:59 on 29 December 1899.
    const int64_t days = FloorDiv(m_seconds, kSecondsPerDay);
    const int64_t secondOfDay = m_seconds - days * kSecondsPerDay;
    const int64_t unixDays = days - kDaysFromZeroDateTo1970;
    CivilFromDays(unixDays, f.year, f.month, f.day);
    f.hour = static_cast<int>(secondOfDay / 3600);
    f.minute = static_cast<int>(secondOfDay / 60 % 60);
    f.second = static_cast<int>(secondOfDay % 60);
    // 1970-01-01 was a Thursday.
    f.dayOfWeek = static_cast<int>(((unixDays % 7) + 11) % 7);
    // Zero-based offset from 1 January of the same year; GetDayOfYear adds 1.
    f.dayOfYear = static_cast<int>(unixDays - DaysFromCivil(f.year, 1, 1));
    return f;
}

// Each getter recomputes every field from the seconds, whatever the status.
int COleDateTime::GetYear() const { return Fields().year; }
int COleDateTime::GetMonth() const { return Fields().month; }
int COleDateTime::GetDay() const { return Fields().day; }
int COleDateTime::GetHour() const { return Fields().hour; }
int COleDateTime::GetMinute() const { return Fields().minute; }
int COleDateTime::GetSecond() const { return Fields().second; }
// Fields counts from 0 for Sunday: 1970-01-01 has unixDays 0, and (0 + 11) % 7 = 4 gives 5 here;
// the +11 keeps negative remainders non-negative, e.g. unixDays -1 gives 3.
int COleDateTime::GetDayOfWeek() const { return Fields().dayOfWeek + 1; }
int COleDateTime::GetDayOfYear() const { return Fields().dayOfYear + 1; }

QString COleDateTime::Format(const char* format) const
{
    if (m_status != valid)
        return {};
    return FormatTimeFields(Fields(), format);
}

COleDateTime LocalDateFromUtcFileTime(uint64_t fileTime)
{
    COleDateTime result;
    LocalTimeFields local;
    if (!FileTimeToLocalTime(fileTime, local)) {
        // There are no fields to store, so the result stays at the zero date with the invalid
        // status.
        result.SetStatus(COleDateTime::invalid);
        return result;
    }
    // A refused date leaves the zero date with the invalid status.
    result.SetDateTime(local.year, local.month, local.day, local.hour, local.minute, local.second);
    return result;
}
