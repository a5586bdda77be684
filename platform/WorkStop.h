#pragma once
// A stop that long work on a thread looks at where it loops, for a thread
// whose work may stop being wanted halfway: a save run's worker may be deep
// in a big item (an attachment of hundreds of megabytes, a table of a
// million recipients) when the run is cancelled, and the run's window waits
// for its workers to end before it says what was saved. While a CWorkStop
// lives on a thread, once its flag is set the store's block reads there
// fail, the composition's long loops end and the MIME writer writes
// nothing more: the item under way ends as one that could not be read or
// written, and whoever set the flag drops it. Work on any other thread
// never stops this way.
#include <atomic>

class CWorkStop
{
public:
    explicit CWorkStop(const std::atomic<bool>& stop);
    ~CWorkStop();
    CWorkStop(const CWorkStop&) = delete;
    CWorkStop& operator=(const CWorkStop&) = delete;

    // The work on this thread is to stop.
    static bool Requested();

private:
    const std::atomic<bool>* m_pOuter;
};
