// A save run's total over a folder of recovered items. Before its first item
// the run counts what it will save, reading the summary of each raw-scan
// entry so as to pass over block debris as the run itself does. Timed: a run
// cancelled at its first item (the count and the run's set-up), beside the
// whole run to EML files of the same folder, whose entries/s it is set
// against. The folder's raw-scan entries are given by hand, as the listing
// benchmark gives them: 5,000 messages and 1,000 blocks with nothing to show,
// whose bytes lie in another folder of the store.
#include "BenchProcess.h"
#include "InMemoryRawEntries.h"
#include "StoreBuilder.h"
#include "TestMessage.h"

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr uint32_t kRecovered = 5000;
constexpr uint32_t kDebris = 1000;
constexpr uint32_t kRootNid = 0x122;
constexpr uint32_t kInboxNid = 0x8022;
constexpr uint32_t kElsewhereNid = 0x8042;

QCoreApplication* App()
{
    return CoreApp("SaveRunTotalBench");
}

// Written anew by each run of the program, before any timing.
QString StorePath()
{
    static const QString path = [] {
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("SaveRunTotalBench.pst"));
        CStoreBuilder builder{CStoreBuilderOptions()};
        builder.AddNode(kRootNid, kRootNid, FolderNodeContent(QString()));
        builder.AddNode(kInboxNid, kRootNid, FolderNodeContent(QStringLiteral("Inbox")));
        builder.AddNode(kElsewhereNid, kRootNid, FolderNodeContent(QStringLiteral("Elsewhere")));
        QString body;
        for (int line = 0; line < 20; ++line)
            body += QStringLiteral("Line %1 of an ordinary message body with some text.\r\n").arg(line);
        for (uint32_t i = 0; i < kRecovered + kDebris; ++i) {
            CTestMessage message;
            if (i < kRecovered) {
                message.subject = QStringLiteral("Message %1").arg(i);
                message.senderName = QStringLiteral("Sender %1").arg(i % 97);
                message.deliveryTime = FileTimeOfUtc(2018, 3, 6, 21, 9, static_cast<int>(i % 60));
            }
            CNodeContent content = MessageNodeContent(message, false);
            if (i < kRecovered)
                content.SetString(0x1000, body, false);
            builder.AddNode(MessageNid(i), kElsewhereNid, content);
        }
        QFile::remove(file);
        return builder.Build().WriteToFile(file) ? file : QString();
    }();
    return path;
}

void SaveRun(benchmark::State& state, bool whole)
{
    App();
    COstStore store(GetTempWorkFolder(QString()));
    if (StorePath().isEmpty() || !store.Open(StorePath())) {
        state.SkipWithError("the store was not written or does not open");
        return;
    }
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("SaveRunTotalBench.pst"), 9, 9);
    store.Scan(&tree, false, QString());
    HTREEITEM inbox = nullptr;
    HTREEITEM elsewhere = nullptr;
    for (size_t i = 0; i < store.m_folders.m_nids.GetCount(); ++i) {
        const int64_t nid = store.m_folders.m_nids.GetAt(i);
        if (nid == kInboxNid)
            inbox = store.m_folders.m_treeItems.GetAt(i);
        else if (nid == kElsewhereNid)
            elsewhere = store.m_folders.m_treeItems.GetAt(i);
    }
    if (!inbox || !elsewhere) {
        state.SkipWithError("the folders were not found");
        return;
    }
    CInMemoryRawEntries raw;
    store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
        raw.entries.push_back({nid, bidData, bidSub, kInboxNid, 1});
    };
    store.LoadFolderMessages(elsewhere, nullptr, 0, 0, nullptr);
    store.m_messageNodeSink = nullptr;
    store.m_bRawResults = true;
    store.m_pRawMessages = &raw;
    uint64_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dest;
        state.ResumeTiming();
        CSaveRun run(store);
        run.m_hStartItem = inbox;
        run.m_nSaveType = kSaveTypeEml;
        run.m_strSaveFolder = dest.path();
        const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
        run.m_pComposer = composer.get();
        if (!whole)
            run.m_cancel = [] { return true; };
        const CSaveRunResult result = run.Run();
        if (store.m_nSaveTotal != kRecovered || (whole && result.m_nSaved != kRecovered)) {
            state.SkipWithError("the total or the items saved are not the recovered messages");
            break;
        }
        entries += kRecovered + kDebris;
        state.PauseTiming();
        state.SetLabel(SavePlacesLabel(store.m_strWorkFolder, dest.path()));
        dest.remove();
        state.ResumeTiming();
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}

void BM_SaveRunTotalOfRecovered(benchmark::State& state) { SaveRun(state, false); }
void BM_SaveRunRecoveredToEml(benchmark::State& state) { SaveRun(state, true); }

BENCHMARK(BM_SaveRunTotalOfRecovered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaveRunRecoveredToEml)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
