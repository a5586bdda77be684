#include "platform/RunBeside.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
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
    // A throw left on the work's own thread would end the program; it is
    // the caller's, as if the work had been done on the caller's thread.
    std::exception_ptr thrown;
    std::thread thread;
    try {
        thread = std::thread([&] {
            try {
                work();
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard guard(lock);
            done = true;
            finished.notify_one();
        });
    } catch (const std::system_error&) {
        work();
        return;
    } catch (const std::bad_alloc&) {
        work();
        return;
    }
    std::unique_lock guard(lock);
    try {
        while (!finished.wait_for(guard, kPollInterval, [&] { return done; })) {
            guard.unlock();
            if (poll)
                poll();
            guard.lock();
        }
    } catch (...) {
        // The work uses the caller's own objects: it ends before they go.
        if (!guard.owns_lock())
            guard.lock();
        finished.wait(guard, [&] { return done; });
        guard.unlock();
        thread.join();
        throw;
    }
    guard.unlock();
    thread.join();
    if (thrown)
        std::rethrow_exception(thrown);
}
