// Delivering an item takes as long as the item is big where its file is
// copied into place (another file system, the local mail store) or escaped
// into an MBOX file: a big one's file work is done beside the run's thread,
// which is the window's, and the run's cancel poll keeps the window served
// until it is done. A small one's is done on the run's thread, without a
// thread of its own or a poll.
#include "StoreTestSupport.h"

#include "store/OstStore.h"
#include "tests/support/ServedPolls.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

// Stands for the run's cancel poll, which serves the window.
uint8_t ServeWindow(void* polls)
{
    static_cast<CServedPolls*>(polls)->Poll();
    return 0;
}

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
        CServedPolls polls;
        store.SetCancelCallback(&ServeWindow, &polls);
        std::thread::id deliveredOn;
        const bool delivered = store.FileWorkBeside(path, [&] {
            deliveredOn = std::this_thread::get_id();
            // On the test's thread a wait for the poll would be for ever.
            return !c.beside || deliveredOn == polls.caller || polls.WaitForPoll();
        });
        store.SetCancelCallback(nullptr, nullptr);
        EXPECT_TRUE(delivered);
        EXPECT_EQ(deliveredOn != polls.caller, c.beside);
        EXPECT_EQ(polls.count > 0, c.beside);
        EXPECT_FALSE(polls.offThread);
    }
}

} // namespace
