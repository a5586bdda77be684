#pragma once
// An item of a save run whose outcome comes after later items have been
// taken (a PDF still printing, a PST item the engine has not answered yet):
// who it is in the run's report and where its note goes.
#include <QString>

#include <cstddef>
#include <cstdint>

struct CItemInFlight
{
    uint32_t number = 0;
    QString subject;
    QString folder;
    // The run's count of notes, and of notes put before others, when the
    // item started: its own note, if any, goes where it would have gone then.
    size_t notesAt = 0;
    size_t lateNotesAt = 0;
};
