// Folder listing speed (rows per second): the largest folder of the sample
// stores, and synthetic folders of 10,000 and 100,000 messages, listed from
// the NBT and again in raw-results mode with every message also among the
// raw scan's entries (the "already listed" lookups of a recovered store).
// Then stores of 25,000, 100,000 and 250,000 messages filed a thousand to a
// folder: one folder's listing should not grow with the store, and listing
// every folder should grow with the store, not with its square.
#include "BenchSupport.h"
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

// A store of count messages, a thousand to a folder, filed in turn so that
// every folder's messages lie all over the node B-tree, as in a store whose
// mail arrived over the years.
constexpr uint32_t kMessagesPerFolder = 1000;

uint32_t ManyFolderNid(uint32_t index)
{
    return ((0x400 + index) << 5) | 2;
}

const QString& ManyFolderStore(uint32_t count)
{
    static QTemporaryDir dir;
    static std::map<uint32_t, QString> paths;
    auto it = paths.find(count);
    if (it != paths.end())
        return it->second;
    const uint32_t folders = count / kMessagesPerFolder;
    CStoreBuilder builder(CStoreBuilderOptions{});
    CNodeContent root;
    root.SetString(0x3001, QString(), false);
    builder.AddNode(0x122, 0x122, root);
    for (uint32_t f = 0; f < folders; ++f)
        builder.AddNode(ManyFolderNid(f), 0x122, NamedFolder(QStringLiteral("Folder %1").arg(f), kMessagesPerFolder));
    const uint64_t base = FileTimeOfUtc(2010, 1, 1, 0, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        CTestMessage message;
        message.subject = QStringLiteral("Message %1").arg(i);
        message.senderName = QStringLiteral("Sender %1").arg(i % 97);
        message.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
        message.deliveryTime = base + uint64_t(i) * 600 * 10'000'000ull;
        builder.AddNode(MessageNid(i), ManyFolderNid(i % folders), MessageNodeContent(message, false));
    }
    const QString path = dir.filePath(QStringLiteral("folders%1.pst").arg(count));
    builder.Build().WriteToFile(path);
    return paths.emplace(count, path).first->second;
}

struct ManyFolderListing
{
    std::unique_ptr<COstStore> store;
    CTreeCtrl tree;
    std::vector<HTREEITEM> items;
    CItemGrid grid;
};

// The store opened with its folder rows in place, as after a scan.
std::unique_ptr<ManyFolderListing> OpenManyFolderStore(uint32_t count)
{
    auto listing = std::make_unique<ManyFolderListing>();
    listing->store = OpenStore(ManyFolderStore(count));
    if (!listing->store)
        return nullptr;
    listing->store->m_pTree = &listing->tree;
    for (uint32_t f = 0; f < count / kMessagesPerFolder; ++f) {
        const HTREEITEM item = listing->tree.InsertItem(QStringLiteral("Folder %1").arg(f), 10, 10);
        listing->store->m_folders.m_nids.AddTail(ManyFolderNid(f));
        listing->store->m_folders.m_treeItems.AddTail(item);
        listing->items.push_back(item);
    }
    for (int c = 0; c < kColumns; ++c)
        listing->grid.InsertColumn(QString::number(c), 20);
    return listing;
}

// One folder, the store's message index already built by an earlier click.
void BM_ListOneFolderOfStore(benchmark::State& state)
{
    auto listing = OpenManyFolderStore(static_cast<uint32_t>(state.range(0)));
    if (!listing) {
        state.SkipWithError("store does not open");
        return;
    }
    const HTREEITEM folder = listing->items[listing->items.size() / 2];
    listing->store->LoadFolderMessages(listing->items.front(), &listing->grid, 10, 0, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        listing->store->LoadFolderMessages(folder, &listing->grid, 10, 0, nullptr);
        rows = listing->grid.GetRowCount();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListOneFolderOfStore)->ArgName("messages")->Arg(25'000)->Arg(100'000)->Arg(250'000)
    ->Unit(benchmark::kMillisecond);

// The first click after a scan, which also builds the store's message index.
void BM_ListFirstFolderOfStore(benchmark::State& state)
{
    auto listing = OpenManyFolderStore(static_cast<uint32_t>(state.range(0)));
    if (!listing) {
        state.SkipWithError("store does not open");
        return;
    }
    const HTREEITEM folder = listing->items[listing->items.size() / 2];
    for (auto _ : state) {
        listing->store->DropMessageIndex();
        listing->store->LoadFolderMessages(folder, &listing->grid, 10, 0, nullptr);
    }
    state.counters["rows"] = static_cast<double>(listing->grid.GetRowCount());
}
BENCHMARK(BM_ListFirstFolderOfStore)->ArgName("messages")->Arg(25'000)->Arg(100'000)->Arg(250'000)
    ->Unit(benchmark::kMillisecond);

// What each folder load cost before the index: the message-mode walk of the
// whole node B-tree, without the listing itself.
void BM_WalkWholeNbtForOneFolder(benchmark::State& state)
{
    auto listing = OpenManyFolderStore(static_cast<uint32_t>(state.range(0)));
    if (!listing) {
        state.SkipWithError("store does not open");
        return;
    }
    COstStore& store = *listing->store;
    size_t nodes = 0;
    store.m_messageNodeSink = [&](int64_t, uint32_t, int64_t) { ++nodes; };
    for (auto _ : state) {
        nodes = 0;
        int64_t bidData = 0, bidSub = 0;
        store.SearchNbt(store.m_ibNbtRoot, ManyFolderNid(static_cast<uint32_t>(listing->items.size() / 2)), false,
                        bidData, bidSub);
    }
    store.m_messageNodeSink = nullptr;
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_WalkWholeNbtForOneFolder)->ArgName("messages")->Arg(25'000)->Arg(100'000)->Arg(250'000)
    ->Unit(benchmark::kMillisecond);

// Every folder in turn, from a store just scanned (index not yet built).
void BM_ListEveryFolderOfStore(benchmark::State& state)
{
    auto listing = OpenManyFolderStore(static_cast<uint32_t>(state.range(0)));
    if (!listing) {
        state.SkipWithError("store does not open");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        listing->store->DropMessageIndex();
        rows = 0;
        for (HTREEITEM item : listing->items) {
            listing->store->LoadFolderMessages(item, &listing->grid, 10, 0, nullptr);
            rows += listing->grid.GetRowCount();
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListEveryFolderOfStore)->ArgName("messages")->Arg(25'000)->Arg(100'000)->Arg(250'000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oN);

} // namespace
