// Scan step 1 (NBT walk, named-property map, folder table, folder tree) on
// the largest sample store and on synthetic stores of many folders, filed
// ten to a parent, as one deep chain or all under one parent (scanned, and
// reloaded from a snapshot of that scan); the time should grow with the
// number of folders, not with its square.
#include "BenchSupport.h"
#include "StoreBuilder.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

namespace {

constexpr uint32_t kTopNid = 0x8022;
constexpr uint32_t kFanOut = 10;

uint32_t FolderNid(uint32_t index)
{
    return ((0x1000 + index) << 5) | 2;
}

enum class Shape { Tree, Chain, Siblings };

QTemporaryDir& BenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Written once per shape and size into a temporary folder.
QString SyntheticStore(uint32_t folders, Shape shape)
{
    static std::map<std::pair<uint32_t, Shape>, QString> written;
    const auto key = std::make_pair(folders, shape);
    if (const auto found = written.find(key); found != written.end())
        return found->second;
    CStoreBuilder builder(CStoreBuilderOptions{});
    builder.AddNode(kTopNid, 0x122, NamedFolder(QStringLiteral("IPM_SUBTREE"), 0));
    for (uint32_t i = 0; i < folders; ++i) {
        uint32_t parent = kTopNid;
        if (shape == Shape::Chain)
            parent = i == 0 ? kTopNid : FolderNid(i - 1);
        else if (shape == Shape::Tree)
            parent = i < kFanOut ? kTopNid : FolderNid(i / kFanOut - 1);
        builder.AddNode(FolderNid(i), parent, NamedFolder(QStringLiteral("Folder %1").arg(i), i % 3));
    }
    const QString file = BenchDir().filePath(QStringLiteral("folders-%1-%2.pst").arg(folders).arg(int(shape)));
    builder.Build().WriteToFile(file);
    written.emplace(key, file);
    return file;
}

// Stops the scan where the raw search begins, so the figures are the walk's.
uint8_t SkipRawSearch(void* data)
{
    return static_cast<const COstStore*>(data)->m_bRawResults ? 1 : 0;
}

// snapshot empty: scan step 1; else reload that snapshot of the store.
void ScanStepOne(benchmark::State& state, const QString& path, const QString& snapshot = QString())
{
    size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CTreeCtrl>();
        auto store = std::make_unique<COstStore>(PrivateRootFolder() + MakeGuidTempName() + "/");
        store->m_hRootItem = tree->InsertItem(QStringLiteral("store"), 0, 0);
        state.ResumeTiming();
        if (!store->Open(path)) {
            state.SkipWithError("store does not open");
            return;
        }
        if (snapshot.isEmpty())
            store->SetCancelCallback(&SkipRawSearch, store.get());
        store->Scan(tree.get(), false, snapshot);
        items = tree->GetCount();
        state.PauseTiming();
        store.reset();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["tree_items"] = static_cast<double>(items);
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

void BM_ScanLargestFixture(benchmark::State& state)
{
    ScanStepOne(state, LargestFixture());
}
BENCHMARK(BM_ScanLargestFixture)->Unit(benchmark::kMillisecond);

void BM_ScanSyntheticFolders(benchmark::State& state)
{
    const auto folders = static_cast<uint32_t>(state.range(0));
    ScanStepOne(state, SyntheticStore(folders, Shape::Tree));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanSyntheticFolders)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ScanSyntheticFolderChain(benchmark::State& state)
{
    const auto folders = static_cast<uint32_t>(state.range(0));
    ScanStepOne(state, SyntheticStore(folders, Shape::Chain));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanSyntheticFolderChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ScanSiblingFolders(benchmark::State& state)
{
    const auto folders = static_cast<uint32_t>(state.range(0));
    ScanStepOne(state, SyntheticStore(folders, Shape::Siblings));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanSiblingFolders)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Complexity();

// The snapshot of a step-1 scan of the store, saved once.
QString SiblingSnapshot(uint32_t folders)
{
    static std::map<uint32_t, QString> written;
    if (const auto found = written.find(folders); found != written.end())
        return found->second;
    const QString path = SyntheticStore(folders, Shape::Siblings);
    CTreeCtrl tree;
    COstStore store(PrivateRootFolder() + MakeGuidTempName() + "/");
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 0, 0);
    QString snapshot;
    QString error;
    if (store.Open(path)) {
        store.SetCancelCallback(&SkipRawSearch, &store);
        store.Scan(&tree, false, QString());
        snapshot = BenchDir().filePath(QStringLiteral("siblings-%1.qsnonp").arg(folders));
        if (!store.SaveSnapshot(snapshot, error))
            snapshot.clear();
    }
    written.emplace(folders, snapshot);
    return snapshot;
}

void BM_ReloadSiblingFolders(benchmark::State& state)
{
    const auto folders = static_cast<uint32_t>(state.range(0));
    const QString snapshot = SiblingSnapshot(folders);
    if (snapshot.isEmpty()) {
        state.SkipWithError("snapshot not saved");
        return;
    }
    ScanStepOne(state, SyntheticStore(folders, Shape::Siblings), snapshot);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReloadSiblingFolders)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
