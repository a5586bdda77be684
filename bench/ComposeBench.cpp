// Composing items as a save run does (saving mode, through the export
// writer; each EML removed as the dispatcher removes it): a synthetic
// 10,000-message folder (2-4 KB bodies, a third HTML, a tenth with a 20-200 KB
// attachment, every fiftieth with an embedded message) and two sample
// stores. Messages/s on one core; the work folder's file count after the run
// is reported and must be what it was before.
#include "BenchProcess.h"
#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "SyntheticMailStore.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include "export/ExportMessageWriter.h"
#include "platform/WorkFolders.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Number of messages written into the synthetic store, one per index passed to SyntheticMailItem.
constexpr int kMessages = 10000;
constexpr int kMaxAttachmentBytes = 200 * 1024;

// The QCoreApplication is made on the first call and kept. ComposeStore calls this before it opens
// a store, so one exists whichever benchmark runs first.
QCoreApplication* App()
{
    return CoreApp("ComposeBench");
}

const QString& SyntheticStore()
{
    // Static, so the built file outlives every iteration and every benchmark of the run. The
    // lambda below runs only once, on the first call.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("compose-bench.pst"));
        CStoreBuilder builder(CStoreBuilderOptions{});
        CMailStoreWriter writer(builder, QStringLiteral("Compose bench"));
        const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        for (int i = 0; i < kMessages; ++i)
            writer.AddMessage(folder, MailItemNodeContent(SyntheticMailItem(i, kMaxAttachmentBytes), builder.IsAnsi()));
        writer.Finish();
        // The store is built in memory and then written. If no file appears, ComposeStore finds
        // none at this path and skips with "store missing".
        builder.Build().WriteToFile(file);
        return file;
    }();
    return path;
}

int CountFiles(const QString& folder)
{
    int count = 0;
    // Counts files in every subfolder, hidden and system ones included, so any leftover anywhere
    // under the work folder shows up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++count;
    return count;
}

void ComposeStore(benchmark::State& state, const QString& path)
{
    App();
    if (path.isEmpty() || !QFile::exists(path)) {
        state.SkipWithError("store missing");
        return;
    }
    // A new GUID-named folder for each call, so the before and after counts cover this run's files
    // only.
    const QString workFolder = PrivateRootFolder() + MakeGuidTempName() + QStringLiteral("/");
    COstStore store(workFolder);
    if (!store.Open(path)) {
        state.SkipWithError("store does not open");
        return;
    }
    CExportMessageWriter writer;
    store.m_pMessageWriter = &writer;
    store.LoadNamedPropMap();
    // The folders' messages as a folder load meets them.
    CInt64List nids, bidData, bidSub, parents;
    store.WalkBTrees(nids, bidData, bidSub, parents);
    std::vector<CItemRowRef> rows;
    // Rows come from this sink while SearchNbt looks up each folder nid. The found data and sub
    // values themselves are not used.
    store.m_messageNodeSink = [&](int64_t data, uint32_t nid, int64_t sub, uint8_t) {
        rows.push_back(CItemRowRef{nid, static_cast<uint64_t>(data), static_cast<uint64_t>(sub)});
    };
    for (size_t i = 0; i < nids.GetCount(); ++i) {
        int64_t foundData = 0, foundSub = 0;
        store.SearchNbt(store.m_ibNbtRoot, static_cast<uint64_t>(nids.GetAt(i)), false, foundData, foundSub);
    }
    // Unset before timing so that no later lookup appends to rows, which the sink captures by
    // reference.
    store.m_messageNodeSink = nullptr;
    const int filesBefore = CountFiles(workFolder);
    int64_t composed = 0, bytes = 0;
    for (auto _ : state) {
        for (const CItemRowRef& row : rows) {
            CPropertyList props;
            // Each EML is removed right after its size is read, as the dispatcher does. Otherwise
            // the folder would grow by one file per composed row.
            const QString eml = writer.ComposeRow(store, row, props);
            if (!eml.isEmpty()) {
                ++composed;
                bytes += QFileInfo(eml).size();
                QFile::remove(eml);
            }
        }
    }
    const int filesAfter = CountFiles(workFolder);
    // Rows times iterations. For example, 10,000 rows over 3 iterations count as 30,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(rows.size()) * state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["messages"] = static_cast<double>(rows.size());
    // An average per iteration. It falls below "messages" whenever ComposeRow returns an empty
    // path.
    state.counters["composed"] = static_cast<double>(composed) / static_cast<double>(state.iterations());
    state.counters["workFilesBefore"] = filesBefore;
    state.counters["workFilesAfter"] = filesAfter;
    if (filesAfter > filesBefore)
        state.SkipWithError("the work folder grew");
    // The writer is declared after the store, so it is destroyed first. Clearing the pointer keeps
    // the store from holding it past that point.
    store.m_pMessageWriter = nullptr;
}

void BM_ComposeSyntheticFolder(benchmark::State& state)
{
    App();
    // The store is built here, outside the timed loop, on the first call only.
    ComposeStore(state, SyntheticStore());
}

void BM_ComposeMtnman(benchmark::State& state)
{
    ComposeStore(state, QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/mtnman1965@outlook.com.ost"));
}

void BM_ComposeEnron(benchmark::State& state)
{
    ComposeStore(state, QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst"));
}

} // namespace

// Three timed passes per store, reported in milliseconds of wall time.
BENCHMARK(BM_ComposeSyntheticFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ComposeMtnman)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ComposeEnron)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
