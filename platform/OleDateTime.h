#pragma once
// COleDateTime: a local date and time in whole seconds with a validity
// status, as the framework's date type is used by the engine and the filters
// (set from fields, compared, formatted). Years 100 to 9999 only.
#include "platform/FileTime.h"

#include <QString>
#include <compare>
#include <cstdint>

class COleDateTime
{
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // 30 December 1899, 00:00:00, valid: the framework's zero date.
    COleDateTime();
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    // 0 on success; otherwise 1 and the status becomes invalid.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    static COleDateTime GetCurrentTime();

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday
    int GetDayOfYear() const;  // 1 = 1 January

    // strftime codes in the C locale; an empty text when the status is not valid.
    QString Format(const char* format) const;

    // Seconds since the zero date; orders dates regardless of status.
    int64_t SecondsSinceZeroDate() const { return m_seconds; }
    auto operator<=>(const COleDateTime& other) const { return m_seconds <=> other.m_seconds; }
    bool operator==(const COleDateTime& other) const { return m_seconds == other.m_seconds; }

private:
    LocalTimeFields Fields() const;

    int64_t m_seconds = 0;
    DateTimeStatus m_status = valid;
};

// A FILETIME taken as UTC, converted to local time (whole seconds). Invalid
// when the conversion fails or the local year lies outside 100 to 9999; the
// date of an invalid result is the zero date.
COleDateTime LocalDateFromUtcFileTime(uint64_t fileTime);
