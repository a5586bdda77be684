// Folder listing speed (rows per second): the largest folder of the sample
// stores, and synthetic folders of 10,000 and 100,000 messages, listed from
// the NBT and again in raw-results mode with every message also among the
// raw scan's entries (the "already listed" lookups of a recovered store).
#include "InMemoryRawEntries.h"
#include "TestMessage.h"
#include "StoreBuilder.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace {

constexpr int kColumns = 12;

struct FolderChoice
{
    QString path;
    int64_t nid = 0;
    int64_t count = 0;
};

std::unique_ptr<COstStore> OpenStore(const QString& path)
{
    auto store = std::make_unique<COstStore>(PrivateRootFolder() + MakeGuidTempName() + QStringLiteral("/"));
    if (!store->Open(path))
        return nullptr;
    store->LoadNamedPropMap();
    return store;
}

// The folder of the sample stores with the most message nodes.
const FolderChoice& LargestFixtureFolder()
{
    static const FolderChoice best = [] {
        FolderChoice choice;
        QDirIterator it(QStringLiteral(OST_FIXTURES_DIR), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString lower = path.toLower();
            if (!lower.endsWith(".pst") && !lower.endsWith(".ost"))
                continue;
            auto store = OpenStore(path);
            if (!store)
                continue;
            CInt64List nids, bidData, bidSub, parents;
            store->WalkBTrees(nids, bidData, bidSub, parents);
            for (int64_t nid : nids) {
                int64_t count = 0;
                store->m_messageNodeSink = [&](int64_t, uint32_t, int64_t) { ++count; };
                int64_t d = 0, s = 0;
                store->SearchNbt(store->m_ibNbtRoot, static_cast<uint64_t>(nid), false, d, s);
                if (count > choice.count)
                    choice = {path, nid, count};
            }
        }
        return choice;
    }();
    return best;
}

const QString& SyntheticStore(uint32_t count)
{
    static QTemporaryDir dir;
    static std::map<uint32_t, QString> paths;
    auto it = paths.find(count);
    if (it == paths.end()) {
        const QString path = dir.filePath(QStringLiteral("folder%1.pst").arg(count));
        BuildLargeFolderStore(CStoreBuilderOptions{}, count).WriteToFile(path);
        it = paths.emplace(count, path).first;
    }
    return it->second;
}

void ListFolder(benchmark::State& state, const QString& path, int64_t folderNid, bool rawResults)
{
    auto store = OpenStore(path);
    if (!store) {
        state.SkipWithError("store does not open");
        return;
    }
    CTreeCtrl tree;
    const HTREEITEM item = tree.InsertItem(QStringLiteral("Folder"), 10, 10);
    store->m_folders.m_nids.AddTail(folderNid);
    store->m_folders.m_treeItems.AddTail(item);
    store->m_pTree = &tree;
    // Every message of the folder, as the raw scan would have found it again.
    CInMemoryRawEntries raw;
    if (rawResults) {
        store->m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub) {
            raw.entries.push_back({nid, bidData, bidSub, folderNid, 1});
        };
        int64_t d = 0, s = 0;
        store->SearchNbt(store->m_ibNbtRoot, static_cast<uint64_t>(folderNid), false, d, s);
        store->m_messageNodeSink = nullptr;
        store->m_bRawResults = true;
        store->m_pRawMessages = &raw;
    }
    CItemGrid grid;
    for (int c = 0; c < kColumns; ++c)
        grid.InsertColumn(QString::number(c), 20);
    size_t rows = 0;
    for (auto _ : state) {
        store->LoadFolderMessages(item, &grid, 10, 0, nullptr);
        rows = grid.GetRowCount();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void BM_ListLargestFixtureFolder(benchmark::State& state)
{
    const FolderChoice& folder = LargestFixtureFolder();
    state.SetLabel(QStringLiteral("%1 (%2 messages)").arg(QFileInfo(folder.path).fileName()).arg(folder.count).toStdString());
    ListFolder(state, folder.path, folder.nid, false);
}
BENCHMARK(BM_ListLargestFixtureFolder)->Unit(benchmark::kMillisecond);

void BM_ListSyntheticFolder(benchmark::State& state)
{
    ListFolder(state, SyntheticStore(static_cast<uint32_t>(state.range(0))), kLargeFolderNid, state.range(1) != 0);
}
BENCHMARK(BM_ListSyntheticFolder)
    ->ArgNames({"messages", "raw"})
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
