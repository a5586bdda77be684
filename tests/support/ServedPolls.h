#pragma once
// The polls a thread makes while work is done beside it, and for that work
// a wait for the first of them: the work then ends only if its caller keeps
// polling meanwhile (it gives up after two minutes instead, and the test
// fails, rather than hang).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct CServedPolls
{
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    // Whether any poll came from another thread than the one that made this.
    bool offThread = false;
    const std::thread::id caller = std::this_thread::get_id();

    void Poll()
    {
        std::lock_guard guard(lock);
        ++count;
        offThread = offThread || std::this_thread::get_id() != caller;
        changed.notify_all();
    }
    bool WaitForPoll()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::minutes(2), [this] { return count > 0; });
    }
};
