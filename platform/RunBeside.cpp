#include "platform/RunBeside.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// As often as the save run's other waits (for its engine, its workers) poll.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

} // namespace

void RunBeside(const std::function<void()>& work, const std::function<void()>& poll)
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
    try {
        thread = std::thread([&] {
            work();
            std::lock_guard guard(lock);
            done = true;
            finished.notify_one();
        });
    } catch (const std::system_error&) {
        work();
        return;
    }
    std::unique_lock guard(lock);
    while (!finished.wait_for(guard, kPollInterval, [&] { return done; })) {
        guard.unlock();
        if (poll)
            poll();
        guard.lock();
    }
    guard.unlock();
    thread.join();
}
