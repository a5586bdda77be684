#pragma once
// Dates of the item list: the delivery time text read back into a date, a
// FILETIME as a local date, and the colour counter of planner appointments.
#include "platform/ColorRef.h"
#include "platform/OleDateTime.h"

#include <QString>
#include <cstdint>

// The text "%a %m/%d/%Y %H:%M %p" that CPropertyList::GetTimeText writes.
// The hour is already on the 24-hour clock, so the AM/PM marker is not read.
// Invalid when the numbers do not form a date (an empty text among others).
COleDateTime ParseTimeText(const QString& text);

// The FILETIME taken as UTC, in local time, whole seconds.
COleDateTime OleDateFromFileTime(uint64_t utcFileTime);

// The colour the next appointment takes. Each appointment moves the counter
// on by kAppointmentColorStep; past 0xFFFFFF it starts over at 30.
COLORREF GetAppointmentColor();
void AdvanceAppointmentColor();
constexpr int32_t kAppointmentColorStep = 7000;
// Test hook: sets the process-wide counter.
void SetAppointmentColorCounter(int32_t value);
