// Save runs of a synthetic 10,000-message folder with the real composer: to
// EML files, to one MBOX file, and through the conversion engine (beside this
// program) to MSG files and to one PST; the engine's two again on the same
// folder with a recipient table on every message, which the engine is given
// row by row. Messages/s and MB/s of output. The store is
// written whole (the message store, name-to-id map, root folder, IPM subtree
// and folder tables other readers walk) to SaveRunBench.pst in the working
// folder, so readpst can be timed on the very same file
// (bench/readpst-save-time.sh). Each row's label names where the run's work
// folder lay (the program's own: XDG_RUNTIME_DIR when that is the user's,
// else the cache folder) and its destinations (made under TMPDIR), and
// their file systems.
#include "BenchProcess.h"
#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr uint32_t kMessages = 10000;

QCoreApplication* App()
{
    return CoreApp("SaveRunBench");
}

QString Body()
{
    QString body;
    for (int line = 0; line < 20; ++line)
        body += QStringLiteral("Line %1 of an ordinary message body with some text.\r\n").arg(line);
    return body;
}

// Written anew by each run of the program (once, before any timing), so the
// file beside it is always the store the figures were taken on.
QString StorePath()
{
    static const QString path = [] {
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("SaveRunBench.pst"));
        CStoreBuilder builder{CStoreBuilderOptions()};
        CMailStoreWriter writer(builder, QStringLiteral("SaveRunBench"));
        const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        const QString body = Body();
        for (uint32_t i = 0; i < kMessages; ++i) {
            CTestMessage message;
            message.subject = QStringLiteral("Message %1").arg(i);
            message.senderName = QStringLiteral("Sender %1").arg(i % 97);
            message.deliveryTime = FileTimeOfUtc(2018, 3, 6, 21, 9, static_cast<int>(i % 60));
            CNodeContent content = MessageNodeContent(message, false);
            content.SetString(0x1000, body, false);
            writer.AddMessage(inbox, content);
        }
        writer.Finish();
        QFile::remove(file);
        return builder.Build().WriteToFile(file) ? file : QString();
    }();
    return path;
}

// The same messages, each with five recipients under To, Cc and Bcc (two
// with addresses old mail systems wrote), beside SaveRunBench.pst.
QString RecipientStorePath()
{
    static const QString path = [] {
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("SaveRunRecipientsBench.pst"));
        CStoreBuilder builder{CStoreBuilderOptions()};
        CMailStoreWriter writer(builder, QStringLiteral("SaveRunRecipientsBench"));
        const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        CTestMailItem item;
        item.body = Body();
        item.recipients = {{QStringLiteral("Reader"), QStringLiteral("reader@example.com"), 1},
                           {QStringLiteral("a..allen@example.com"), QStringLiteral("a..allen@example.com"), 1},
                           {QStringLiteral("legal"), QStringLiteral(".hall@example.com"), 1},
                           {QStringLiteral("Lee, Ann"), QStringLiteral("ann@example.com"), 2},
                           {QStringLiteral("Hidden Reader"), QStringLiteral("hidden@example.com"), 3}};
        for (uint32_t i = 0; i < kMessages; ++i) {
            item.subject = QStringLiteral("Message %1").arg(i);
            item.senderName = QStringLiteral("Sender %1").arg(i % 97);
            item.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
            item.deliveryTime = FileTimeOfUtc(2018, 3, 6, 21, 9, static_cast<int>(i % 60));
            writer.AddMessage(inbox, MailItemNodeContent(item, false));
        }
        writer.Finish();
        QFile::remove(file);
        return builder.Build().WriteToFile(file) ? file : QString();
    }();
    return path;
}

struct CBenchStore
{
    explicit CBenchStore(const QString& path)
    {
        App();
        store = std::make_unique<COstStore>(GetTempWorkFolder(QString()));
        opened = store->Open(path);
        // As the main window does: the renderer writes the property dump
        // the conversion engine reads beside each item.
        store->m_pRenderer = &renderer;
        root = tree.InsertItem(QStringLiteral("SaveRunBench.pst"), 9, 9);
        store->m_hRootItem = root;
        store->Scan(&tree, false, QString());
    }
    CTreeCtrl tree;
    CItemRendering renderer;
    std::unique_ptr<COstStore> store;
    HTREEITEM root = nullptr;
    bool opened = false;
};

// What a run wrote: every file below folder.
uint64_t OutputBytes(const QString& folder)
{
    uint64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += static_cast<uint64_t>(it.nextFileInfo().size());
    return total;
}

void SaveRun(benchmark::State& state, int saveType, const QString& storePath = StorePath())
{
    CBenchStore bench(storePath);
    if (!bench.opened) {
        state.SkipWithError("the store was not written or does not open");
        return;
    }
    uint64_t saved = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dest;
        state.ResumeTiming();
        CSaveRun run(*bench.store);
        run.m_hStartItem = bench.root;
        run.m_nSaveType = saveType;
        run.m_strSaveFolder = dest.path();
        const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
        run.m_pComposer = composer.get();
        const CSaveRunResult result = run.Run();
        saved += result.m_nSaved;
        if (result.m_nSaved != kMessages)
            state.SkipWithError("not every message was saved");
        state.PauseTiming();
        state.SetLabel(SavePlacesLabel(bench.store->m_strWorkFolder, dest.path()));
        bytes += OutputBytes(dest.path());
        dest.remove();
        state.ResumeTiming();
    }
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(saved), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_SaveRunEml(benchmark::State& state) { SaveRun(state, kSaveTypeEml); }
void BM_SaveRunMbox(benchmark::State& state) { SaveRun(state, kSaveTypeMbox); }

void BM_SaveRunMsg(benchmark::State& state) { SaveRun(state, kSaveTypeMsg); }
void BM_SaveRunPst(benchmark::State& state) { SaveRun(state, kSaveTypePst); }
void BM_SaveRunMsgRecipients(benchmark::State& state) { SaveRun(state, kSaveTypeMsg, RecipientStorePath()); }
void BM_SaveRunPstRecipients(benchmark::State& state) { SaveRun(state, kSaveTypePst, RecipientStorePath()); }

BENCHMARK(BM_SaveRunEml)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveRunMbox)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveRunMsg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveRunPst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveRunMsgRecipients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveRunPstRecipients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
