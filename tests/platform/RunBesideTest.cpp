// Work done beside the calling thread while that thread keeps polling: what
// the work throws, or the poll, reaches the caller as if the work had been
// done on the caller's own thread, once the work has ended, and the poll
// is served meanwhile.
#include "platform/RunBeside.h"
#include "tests/support/ServedPolls.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace {

TEST(RunBeside, AThrowOfTheWorkOrOfThePollReachesTheCallerOnceTheWorkEnded)
{
    enum class Thrower { Work, Poll };
    const struct
    {
        const char* name;
        Thrower thrower;
    } cases[] = {{"work", Thrower::Work}, {"poll", Thrower::Poll}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CServedPolls polls;
        bool served = false;
        bool ended = false;
        bool caught = false;
        try {
            RunBeside(
                [&] {
                    // Once the caller has polled (and, for the poll's case,
                    // thrown), as memory running out half-way through.
                    served = polls.WaitForPoll();
                    ended = true;
                    if (c.thrower == Thrower::Work)
                        throw std::bad_alloc();
                },
                [&] {
                    polls.Poll();
                    if (c.thrower == Thrower::Poll)
                        throw std::runtime_error("the window's event failed");
                });
        } catch (const std::bad_alloc&) {
            caught = c.thrower == Thrower::Work;
        } catch (const std::runtime_error&) {
            caught = c.thrower == Thrower::Poll;
        }
        EXPECT_TRUE(caught);
        // The work had ended when the throw reached the caller.
        EXPECT_TRUE(ended);
        EXPECT_TRUE(served);
        std::lock_guard guard(polls.lock);
        EXPECT_GE(polls.count, 1);
        EXPECT_FALSE(polls.offThread);
    }
}

} // namespace
