// One message with 1,000, 10,000 and 40,000 recipients saved to EML, MSG,
// MHT and PST by the real save run (the real composer, the conversion engine
// program where the type needs it), and one whose recipient table holds 2^24
// rows of which three name someone (a crafted 4K store of a few MB, its
// rows compressed) saved to EML and PST, and one whose table holds 2^24 rows
// that all name the same reader (a few MB too) saved to EML, MSG, MHT and
// PST. Reports the time and each process's peak memory: the saving
// program's and the engine's. What grows with the square of the recipients,
// or with the rows a table claims or holds, shows here.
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
// With the one reader's own row, 2^24 rows.
constexpr uint32_t kRepeatedRows = (uint32_t(1) << 24) - 1;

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

struct CShape
{
    int recipients = 0;
    uint32_t blankRows = 0;
    uint32_t repeatedRows = 0;
    auto operator<=>(const CShape&) const = default;
};

CTestMailItem Message(const CShape& shape)
{
    CTestMailItem item;
    item.subject = QStringLiteral("A message to many");
    item.senderName = QStringLiteral("Sender");
    item.senderAddress = QStringLiteral("sender@example.com");
    item.body = QStringLiteral("Read by all of you.\r\n");
    item.deliveryTime = 0x01D3B58F6B1E0000ull;
    for (int i = 0; i < shape.recipients; ++i)
        item.recipients.push_back({QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.com").arg(i),
                                   static_cast<uint32_t>(1 + i % 3)});
    item.blankRecipientRows = shape.blankRows;
    item.repeatedRecipientRows = shape.repeatedRows;
    return item;
}

// The store with the one message, written once for each shape by a process
// of its own, so that what building it held never counts in a save's peak;
// empty when it could not be written.
QString StorePath(const CShape& shape)
{
    static std::map<CShape, QString> paths;
    QString& path = paths[shape];
    if (!path.isEmpty())
        return path;
    const QString file = Root().filePath(
        QStringLiteral("recipients-%1-%2-%3.pst").arg(shape.recipients).arg(shape.blankRows).arg(shape.repeatedRows));
    const pid_t pid = fork();
    if (pid == 0) {
        CStoreBuilderOptions options;
        if (shape.blankRows > 0 || shape.repeatedRows > 0) {
            options.layout = StoreLayout::Unicode4K;
            options.compress = true;
        }
        CStoreBuilder builder{options};
        CMailStoreWriter store(builder, QStringLiteral("SaveRunRecipientsBench"));
        const uint32_t inbox = store.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        store.AddMessage(inbox, MailItemNodeContent(Message(shape), false));
        store.Finish();
        _exit(builder.Build().WriteToFile(file) ? 0 : 1);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        path = file;
    return path;
}

// saved: whether the item is to be saved; one refused is to be listed as
// not saved, with its reason.
void Save(benchmark::State& state, int saveType, const CShape& shape, bool saved = true)
{
    const QString store = StorePath(shape);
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
        if (!SaveInChild(store, saveType, dest, peaks) || peaks.saved != (saved ? 1 : 0))
            state.SkipWithError(saved ? "the item was not saved" : "the item was saved");
    }
    state.counters["program peak MB"] = static_cast<double>(peaks.programKb) / 1024.0;
    state.counters["engine peak MB"] = static_cast<double>(peaks.engineKb) / 1024.0;
    state.counters["store MB"] = static_cast<double>(QFile(store).size()) / (1 << 20);
}

CShape Readers(const benchmark::State& state) { return {static_cast<int>(state.range(0))}; }

void BM_RecipientsEml(benchmark::State& state) { Save(state, kSaveTypeEml, Readers(state)); }
void BM_RecipientsMsg(benchmark::State& state) { Save(state, kSaveTypeMsg, Readers(state)); }
void BM_RecipientsMht(benchmark::State& state) { Save(state, kSaveTypeMhtml, Readers(state)); }
void BM_RecipientsPst(benchmark::State& state) { Save(state, kSaveTypePst, Readers(state)); }
void BM_ClaimedRowsEml(benchmark::State& state) { Save(state, kSaveTypeEml, {3, kBlankRows}); }
void BM_ClaimedRowsPst(benchmark::State& state) { Save(state, kSaveTypePst, {3, kBlankRows}); }
// The EML lists the one reader once; the engine's outputs refuse the item.
void BM_RepeatedRowsEml(benchmark::State& state) { Save(state, kSaveTypeEml, {1, 0, kRepeatedRows}); }
void BM_RepeatedRowsMsg(benchmark::State& state) { Save(state, kSaveTypeMsg, {1, 0, kRepeatedRows}, false); }
void BM_RepeatedRowsMht(benchmark::State& state) { Save(state, kSaveTypeMhtml, {1, 0, kRepeatedRows}, false); }
void BM_RepeatedRowsPst(benchmark::State& state) { Save(state, kSaveTypePst, {1, 0, kRepeatedRows}, false); }

#define RECIPIENT_COUNTS Arg(1'000)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()
BENCHMARK(BM_RecipientsEml)->RECIPIENT_COUNTS;
BENCHMARK(BM_RecipientsMsg)->RECIPIENT_COUNTS;
BENCHMARK(BM_RecipientsMht)->RECIPIENT_COUNTS;
BENCHMARK(BM_RecipientsPst)->RECIPIENT_COUNTS;
BENCHMARK(BM_ClaimedRowsEml)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ClaimedRowsPst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RepeatedRowsEml)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RepeatedRowsMsg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RepeatedRowsMht)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RepeatedRowsPst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
