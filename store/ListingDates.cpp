/*
 * Reads the listing's delivery-time text back into a date with a small hand parser and converts
 * FILETIMEs to local dates. It also keeps one process-wide appointment colour counter: the advance
 * call moves it on, and the getter wraps it.
 */
#include "store/ListingDates.h"

#include "platform/StringHelpers.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int32_t kFirstAppointmentColor = 10;
constexpr int32_t kWrappedAppointmentColor = 30;
constexpr int32_t kLargestColor = 0xFFFFFF;

// Only the getter wraps the counter, so after an advance it may sit above 0xFFFFFF until the next
// get.
int32_t g_appointmentColor = kFirstAppointmentColor;

// _wtoi: the leading decimal digits after optional blanks and a sign; 0 for none.
int LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int64_t value = 0;
    // QChar::isDigit also accepts non-ASCII digits, so the check below 0x80 keeps them from being
    // read as numbers.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80; ++i)
        value = std::min<int64_t>(value * 10 + (text[i].unicode() - '0'), INT32_MAX);
    return static_cast<int>(negative ? -value : value);
}

// The part before the first separator; rest becomes what follows it. Without
// the separator the part is empty and rest stays whole.
QString TakeBefore(QString& rest, QChar separator)
{
    const qsizetype at = Find(rest, separator);
    if (at < 0)
        return {};
    const QString part = Left(rest, at);
    rest = Mid(rest, at + 1);
    return part;
}

} // namespace

COleDateTime ParseTimeText(const QString& text)
{
    // Skips the three-letter weekday and its blank. Month and day each end at a '/'.
    QString rest = Mid(text, 4);
    const int month = LeadingNumber(TakeBefore(rest, QLatin1Char('/')));
    const int day = LeadingNumber(TakeBefore(rest, QLatin1Char('/')));
    // The year is exactly the next four characters. Mid(rest, 5) then drops them and the blank
    // before the hour.
    const int year = LeadingNumber(Left(rest, 4));
    rest = Mid(rest, 5);
    const int hour = LeadingNumber(TakeBefore(rest, QLatin1Char(':')));
    const int minute = LeadingNumber(Left(rest, 2));
    COleDateTime date;
    date.SetDateTime(year, month, day, hour, minute, 0);
    return date;
}

COleDateTime OleDateFromFileTime(uint64_t utcFileTime)
{
    return LocalDateFromUtcFileTime(utcFileTime);
}

COLORREF GetAppointmentColor()
{
    if (g_appointmentColor > kLargestColor)
        g_appointmentColor = kWrappedAppointmentColor;
    return static_cast<COLORREF>(g_appointmentColor);
}

void AdvanceAppointmentColor()
{
    g_appointmentColor += kAppointmentColorStep;
}

void SetAppointmentColorCounter(int32_t value)
{
    g_appointmentColor = value;
}
