// Scan step 1 (NBT walk, named-property map, folder table, folder tree) on
// the largest sample store and on synthetic stores of many folders, filed
// ten to a parent or as one deep chain; the time should grow with the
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

// Written once per shape and size into a temporary folder.
QString SyntheticStore(uint32_t folders, bool chain)
{
    static QTemporaryDir dir;
    static std::map<std::pair<uint32_t, bool>, QString> written;
    const auto key = std::make_pair(folders, chain);
    if (const auto found = written.find(key); found != written.end())
        return found->second;
    CStoreBuilder builder(CStoreBuilderOptions{});
    builder.AddNode(kTopNid, 0x122, NamedFolder(QStringLiteral("IPM_SUBTREE"), 0));
    for (uint32_t i = 0; i < folders; ++i) {
        const uint32_t parent = chain ? (i == 0 ? kTopNid : FolderNid(i - 1))
                                      : (i < kFanOut ? kTopNid : FolderNid(i / kFanOut - 1));
        builder.AddNode(FolderNid(i), parent, NamedFolder(QStringLiteral("Folder %1").arg(i), i % 3));
    }
    const QString file = dir.filePath(QStringLiteral("folders-%1-%2.pst").arg(folders).arg(chain ? "chain" : "tree"));
    builder.Build().WriteToFile(file);
    written.emplace(key, file);
    return file;
}

// Stops the scan where the raw search begins, so the figures are the walk's.
uint8_t SkipRawSearch(void* data)
{
    return static_cast<const COstStore*>(data)->m_bRawResults ? 1 : 0;
}

void ScanStepOne(benchmark::State& state, const QString& path)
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
        store->SetCancelCallback(&SkipRawSearch, store.get());
        store->Scan(tree.get(), false, QString());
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
    ScanStepOne(state, SyntheticStore(folders, false));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanSyntheticFolders)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ScanSyntheticFolderChain(benchmark::State& state)
{
    const auto folders = static_cast<uint32_t>(state.range(0));
    ScanStepOne(state, SyntheticStore(folders, true));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanSyntheticFolderChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
