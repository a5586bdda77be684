/*
 * Checks conversion of UTC file times, counted in 100-nanosecond ticks from 1601, into local time
 * fields and into COleDateTime. A fixture pins TZ and then restores it, so each date is converted
 * with the offset in force on that date. Times outside the range the date type holds give an
 * invalid status. The date type's own field checks, formatting and ordering are tested last.
 */
#include "platform/FileTime.h"
#include "platform/OleDateTime.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace {

// 2024-01-15 12:34:56 UTC and 2024-07-04 18:00:00 UTC.
constexpr uint64_t kWinterNoon = 133497956960000000ull;
constexpr uint64_t kSummerEvening = 133645896000000000ull;

// SetUp saves TZ, and TearDown restores or unsets it and calls tzset, so later tests see the
// original zone again.
class PinnedTimeZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        m_hadTz = old != nullptr;
        if (old)
            m_oldTz = old;
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // tzset makes the C library's time zone state follow the new TZ at once.
    static void Pin(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

} // namespace

TEST_F(PinnedTimeZone, UtcFileTimeBecomesLocalTimeWithTheOffsetOfItsOwnDate)
{
    Pin("EST5EDT,M3.2.0,M11.1.0");
    // %H gives the 24-hour hour even beside %p, so the evening case reads 14:00 PM.
    constexpr const char* kListFormat = "%a %m/%d/%Y %H:%M %p";
    // In EST5EDT the January time is five hours behind UTC (12:34 becomes 07:34) and the July time
    // four (18:00 becomes 14:00). The 7,890,000 extra ticks add 0.789 s.
    struct Case { uint64_t fileTime; const char* text; } cases[] = {
        {kWinterNoon + 7'890'000, "Mon 01/15/2024 07:34 AM"},  // milliseconds dropped
        {kSummerEvening, "Thu 07/04/2024 14:00 PM"},           // daylight saving time
    };
    for (const Case& c : cases) {
        LocalTimeFields local;
        ASSERT_TRUE(FileTimeToLocalTime(c.fileTime, local));
        EXPECT_EQ(FormatTimeFields(local, kListFormat), c.text);
        EXPECT_EQ(LocalDateFromUtcFileTime(c.fileTime).Format(kListFormat), c.text);
    }
    const COleDateTime date = LocalDateFromUtcFileTime(kWinterNoon);
    EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(date.GetSecond(), 56);
    EXPECT_EQ(date.GetDayOfWeek(), 2);  // Monday
}

TEST_F(PinnedTimeZone, FileTimesOutsideTheDateRangeGiveAnInvalidDate)
{
    Pin("UTC0");
    LocalTimeFields local;
    // A file time with the top bit set is refused outright, while zero is the first moment of
    // 1601.
    EXPECT_FALSE(FileTimeToLocalTime(0x8000000000000000ull, local));
    ASSERT_TRUE(FileTimeToLocalTime(0, local));
    EXPECT_EQ(local.year, 1601);
    EXPECT_EQ(LocalDateFromUtcFileTime(0).GetStatus(), COleDateTime::valid);
    // Year 30828, past what the date type holds.
    const COleDateTime far = LocalDateFromUtcFileTime(0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(far.GetStatus(), COleDateTime::invalid);
    // An invalid date formats as an empty string.
    EXPECT_EQ(far.Format("%Y"), "");
    EXPECT_EQ(LocalDateFromUtcFileTime(0xFFFFFFFFFFFFFFFFull).GetStatus(), COleDateTime::invalid);
}

TEST(OleDateTime, FieldsAreCheckedAndDatesOrderBySeconds)
{
    // The leap cases follow the Gregorian rule: 2024 and 2000 have 29 February, 2023 and 1900 do
    // not. Only years 100 to 9999 are accepted.
    struct Case { int y, mo, d, h, mi, s; bool ok; } cases[] = {
        {2024, 2, 29, 23, 59, 59, true}, {2023, 2, 29, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, true},
        {1900, 2, 29, 0, 0, 0, false},   {99, 12, 31, 0, 0, 0, false},  {100, 1, 1, 0, 0, 0, true},
        {9999, 12, 31, 0, 0, 0, true},   {10000, 1, 1, 0, 0, 0, false}, {2024, 13, 1, 0, 0, 0, false},
        {2024, 0, 1, 0, 0, 0, false},    {2024, 1, 1, 24, 0, 0, false}, {2024, 1, 1, 0, 60, 0, false},
    };
    for (const Case& c : cases) {
        const COleDateTime date(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(date.GetStatus() == COleDateTime::valid, c.ok) << c.y << "-" << c.mo << "-" << c.d;
    }
    const COleDateTime zero;
    EXPECT_EQ(zero.Format("%Y-%m-%d %H:%M:%S"), "1899-12-30 00:00:00");
    const COleDateTime before(1850, 6, 1, 12, 0, 0);
    EXPECT_EQ(before.Format("%a %d/%m/%Y %I:%M:%S %p"), "Sat 01/06/1850 12:00:00 PM");
    // 1850 is not a leap year, so 1 June is day 31+28+31+30+31+1 = 152.
    EXPECT_EQ(before.GetDayOfYear(), 152);
    EXPECT_LT(before, zero);
    EXPECT_LT(COleDateTime(2024, 1, 1, 0, 0, 0), COleDateTime(2024, 1, 1, 0, 0, 1));
}
