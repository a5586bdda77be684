// Delivering an item takes as long as the item is big where its file is
// copied into place (another file system, the local mail store) or escaped
// into an MBOX file: a big one's file work is done beside the run's thread,
// which is the window's, and the run's cancel poll keeps the window served
// until it is done. A small one's is done on the run's thread, without a
// thread of its own or a poll.
#include "StoreTestSupport.h"

#include "store/OstStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct CPolls
{
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    bool offThread = false;

    static uint8_t Poll(void* data)
    {
        auto* polls = static_cast<CPolls*>(data);
        std::lock_guard guard(polls->lock);
        ++polls->count;
        polls->offThread = polls->offThread || std::this_thread::get_id() != polls->thread;
        polls->changed.notify_all();
        return 0;
    }
    // The delivery waits for the window to be served: without a poll
    // meanwhile it would wait for ever, and fails after two minutes instead.
    bool WaitForPoll()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::minutes(2), [this] { return count > 0; });
    }

    const std::thread::id thread = std::this_thread::get_id();
};

TEST(BigItemDelivery, ABigItemsFileWorkIsDoneBesideTheServedWindow)
{
    QTemporaryDir dir;
    COstStore store(NewWorkFolder());
    const struct
    {
        qsizetype bytes;
        bool beside;
    } cases[] = {{4 * 1024 * 1024, true}, {4 * 1024 * 1024 - 1, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString path = dir.filePath(QStringLiteral("item%1.eml").arg(c.bytes));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.bytes));
        file.close();
        CPolls polls;
        store.SetCancelCallback(&CPolls::Poll, &polls);
        std::thread::id deliveredOn;
        const bool delivered = store.FileWorkBeside(path, [&] {
            deliveredOn = std::this_thread::get_id();
            // On the test's thread a wait for the poll would be for ever.
            return !c.beside || deliveredOn == polls.thread || polls.WaitForPoll();
        });
        store.SetCancelCallback(nullptr, nullptr);
        EXPECT_TRUE(delivered);
        EXPECT_EQ(deliveredOn != polls.thread, c.beside);
        EXPECT_EQ(polls.count > 0, c.beside);
        EXPECT_FALSE(polls.offThread);
    }
}

} // namespace
