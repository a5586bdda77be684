// One message with 1,000, 10,000 and 40,000 recipients saved to EML, MSG,
// MHT and PST by the real save run (the real composer, the conversion engine
// program where the type needs it), and one whose recipient table holds 2^24
// rows of which three name someone (a crafted 4K store of a few MB, its
// rows compressed) saved to EML and PST. Reports the time and each process's
// peak memory: the saving program's and the engine's. What grows with the
// square of the recipients, or with the rows a table claims, shows here.
//
// Each save runs in a process of its own, so that its peak is its own.
#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "SaveRunInChild.h"
#include "TestMailItem.h"

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr uint32_t kBlankRows = uint32_t(1) << 24;

// Private work folders of this run (every save inherits them): the user's
// are shared with every other run of the program and its tests.
const QTemporaryDir& Root()
{
    static QTemporaryDir root;
    static const bool set = [] {
        const QString run = root.filePath(QStringLiteral("run"));
        const QString cache = root.filePath(QStringLiteral("cache"));
        return root.isValid() && QDir().mkpath(run) && QDir().mkpath(cache)
               && qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run))
               && qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    }();
    (void)set;
    return root;
}

CTestMailItem Message(int recipients, uint32_t blankRows)
{
    CTestMailItem item;
    item.subject = QStringLiteral("A message to many");
    item.senderName = QStringLiteral("Sender");
    item.senderAddress = QStringLiteral("sender@example.com");
    item.body = QStringLiteral("Read by all of you.\r\n");
    item.deliveryTime = 0x01D3B58F6B1E0000ull;
    for (int i = 0; i < recipients; ++i)
        item.recipients.push_back({QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.com").arg(i),
                                   static_cast<uint32_t>(1 + i % 3)});
    item.blankRecipientRows = blankRows;
    return item;
}

// The store with the one message, written once for each shape by a process
// of its own, so that what building it held never counts in a save's peak;
// empty when it could not be written.
QString StorePath(int recipients, uint32_t blankRows)
{
    static std::map<std::pair<int, uint32_t>, QString> paths;
    QString& path = paths[{recipients, blankRows}];
    if (!path.isEmpty())
        return path;
    const QString file = Root().filePath(QStringLiteral("recipients-%1-%2.pst").arg(recipients).arg(blankRows));
    const pid_t pid = fork();
    if (pid == 0) {
        CStoreBuilderOptions options;
        if (blankRows > 0) {
            options.layout = StoreLayout::Unicode4K;
            options.compress = true;
        }
        CStoreBuilder builder{options};
        CMailStoreWriter store(builder, QStringLiteral("SaveRunRecipientsBench"));
        const uint32_t inbox = store.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        store.AddMessage(inbox, MailItemNodeContent(Message(recipients, blankRows), false));
        store.Finish();
        _exit(builder.Build().WriteToFile(file) ? 0 : 1);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        path = file;
    return path;
}

void Save(benchmark::State& state, int saveType, int recipients, uint32_t blankRows)
{
    const QString store = StorePath(recipients, blankRows);
    if (store.isEmpty()) {
        state.SkipWithError("the store was not written");
        return;
    }
    const QString dest = Root().filePath(QStringLiteral("out"));
    CPeaks peaks;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        state.ResumeTiming();
        if (!SaveInChild(store, saveType, dest, peaks) || peaks.saved != 1)
            state.SkipWithError("the item was not saved");
    }
    state.counters["program peak MB"] = static_cast<double>(peaks.programKb) / 1024.0;
    state.counters["engine peak MB"] = static_cast<double>(peaks.engineKb) / 1024.0;
    state.counters["store MB"] = static_cast<double>(QFile(store).size()) / (1 << 20);
}

void BM_RecipientsEml(benchmark::State& state) { Save(state, kSaveTypeEml, static_cast<int>(state.range(0)), 0); }
void BM_RecipientsMsg(benchmark::State& state) { Save(state, kSaveTypeMsg, static_cast<int>(state.range(0)), 0); }
void BM_RecipientsMht(benchmark::State& state) { Save(state, kSaveTypeMhtml, static_cast<int>(state.range(0)), 0); }
void BM_RecipientsPst(benchmark::State& state) { Save(state, kSaveTypePst, static_cast<int>(state.range(0)), 0); }
void BM_ClaimedRowsEml(benchmark::State& state) { Save(state, kSaveTypeEml, 3, kBlankRows); }
void BM_ClaimedRowsPst(benchmark::State& state) { Save(state, kSaveTypePst, 3, kBlankRows); }

#define RECIPIENT_COUNTS Arg(1'000)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()
BENCHMARK(BM_RecipientsEml)->RECIPIENT_COUNTS;
BENCHMARK(BM_RecipientsMsg)->RECIPIENT_COUNTS;
BENCHMARK(BM_RecipientsMht)->RECIPIENT_COUNTS;
BENCHMARK(BM_RecipientsPst)->RECIPIENT_COUNTS;
BENCHMARK(BM_ClaimedRowsEml)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ClaimedRowsPst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
