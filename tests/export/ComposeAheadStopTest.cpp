// A save run stopped while a compose-ahead worker is deep in a big item: the
// run's thread, which is the window's, ends the workers without waiting for
// that item; the item gives up where it reads or writes, the rest of the
// worker's batch is never composed, and nothing of either stays in the work
// folders.
#include "HeldComposition.h"
#include "StoreTestSupport.h"

#include "properties/ItemRendering.h"
#include "store/ComposeAhead.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

constexpr int kItems = 50;
// Where the big item lies among them: within what two workers may compose
// ahead of a run that has taken nothing yet.
constexpr int kHeldAt = 6;

// kItems short mails in one folder, the big one at kHeldAt; their NIDs in order.
std::vector<uint32_t> WriteStore(const QString& path, bool manyRecipients)
{
    CStoreBuilder builder((CStoreBuilderOptions()));
    CMailStoreWriter writer(builder, QStringLiteral("Held"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    std::vector<uint32_t> nids;
    for (int i = 0; i < kItems; ++i) {
        CTestMailItem item = BigItem(false);
        if (i == kHeldAt) {
            item = BigItem(manyRecipients);
        } else {
            item.subject = QStringLiteral("Item %1").arg(i);
            item.attachments.clear();
        }
        nids.push_back(writer.AddMessage(folder, MailItemNodeContent(item, builder.IsAnsi())));
    }
    writer.Finish();
    EXPECT_TRUE(builder.Build().WriteToFile(path));
    return nids;
}

QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

TEST(ComposeAheadStop, TheRunsThreadEndsTheWorkersWithoutTheBigItemOneHolds)
{
    const struct
    {
        const char* item;
        bool manyRecipients;
        int workers;
    } cases[] = {
        {"big attachment", false, 2},
        {"big attachment", false, 3},
        {"many recipients", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + ", workers " + std::to_string(c.workers));
        QTemporaryDir dir;
        const QString storePath = dir.filePath(QStringLiteral("held.pst"));
        const std::vector<uint32_t> nids = WriteStore(storePath, c.manyRecipients);
        const QString workFolder = NewWorkFolder();
        COstStore store(workFolder);
        ASSERT_TRUE(store.Open(storePath));
        store.LoadNamedPropMap();
        CItemRendering renderer;
        store.m_pRenderer = &renderer;
        store.m_nSaveTotal = kItems;
        // Beside more than one worker the run's thread composes only the
        // item it takes, and none here: the big one is a worker's.
        CComposeAhead::PinWorkersForTests(c.workers);
        const auto unpin = qScopeGuard([] { CComposeAhead::PinWorkersForTests(-1); });
        CHoldingFilter filter;
        CNotingComposer composer(filter);
        std::unique_ptr<CComposeAhead> ahead = CComposeAhead::Start(store, &composer);
        ASSERT_TRUE(ahead);
        std::vector<CPlannedItem> plan;
        for (const uint32_t nid : nids)
            plan.push_back({ItemRowOf(store, nid), 0});
        ahead->Plan(plan);
        // Before the run takes anything the workers may run ahead as far
        // as the big item: one of them takes it up, and it is held there.
        ASSERT_TRUE(filter.WaitUntilHeld());
        EXPECT_NE(filter.HeldOn(), std::this_thread::get_id());

        // The items before it are delivered as the run delivers them (those
        // of the big one's batch come with it), until the user cancels
        // while the run waits.
        CComposeAhead::CTake take = CComposeAhead::CTake::Taken;
        for (int i = 0; i <= kHeldAt && take == CComposeAhead::CTake::Taken; ++i) {
            CComposedItem item;
            take = ahead->Take(plan[i].row, 0, item, [] { return true; });
            if (!item.emlHeld && !item.path.isEmpty())
                QFile::remove(item.path);
        }
        EXPECT_EQ(take, CComposeAhead::CTake::Stopped);
        // The run's stop is set: the held item sees it now or never.
        filter.RunStopped();
        // The run ends its workers, waiting for them on its thread.
        ahead.reset();
        EXPECT_TRUE(filter.EndedByStop());
        filter.Release();
        // The big item gave up instead of writing its message, and its
        // worker took up nothing more of its batch.
        EXPECT_EQ(composer.HeldPath().toStdString(), "");
        EXPECT_EQ(composer.AskedAfterHeld(filter.HeldOn()).join(QLatin1Char(' ')).toStdString(), "");
        EXPECT_EQ(FilesBelow(workFolder).join(QLatin1Char(' ')).toStdString(), "");
    }
}

} // namespace
