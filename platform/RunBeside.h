#pragma once
// Long work of the window's thread done on a thread of its own while the
// window's thread keeps answering: a save run's thread is the window's, and
// some of what it does takes as long as its item is big (a message of
// hundreds of megabytes copied or escaped into an MBOX file) or as the disk
// is slow (its files synced at the end). The calling thread calls poll every
// few milliseconds (a run's cancel poll, which dispatches the window's
// events) until the work is done. The work touches nothing those events may
// touch, and says nothing to the window itself: what it has to report is
// reported once it is done. Where no thread can be had, the work is done on
// the calling thread. What the work throws, and what poll throws, is thrown
// on the calling thread once the work has ended.
#include <functional>

void RunBeside(const std::function<void()>& work, const std::function<void()>& poll);
