// Folder listing speed (rows per second): the largest folder of the sample
// stores, and synthetic folders of 10,000 and 100,000 messages, listed from
// the NBT and again in raw-results mode with every message also among the
// raw scan's entries (the "already listed" lookups of a recovered store).
// Then stores of 25,000, 100,000 and 250,000 messages filed a thousand to a
// folder: one folder's listing should not grow with the store, and listing
// every folder should grow with the store, not with its square. Last a
// contact folder of 10,000 contacts listed as cards, each card the contact's
// full text (cards per second beside the mail rows per second).
#include "BenchSupport.h"
#include "InMemoryRawEntries.h"
#include "TestMessage.h"
#include "NamedPropStreams.h"
#include "StoreBuilder.h"
#include "platform/ContactCardGrid.h"
#include "properties/ItemRendering.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"
#include "TestPaths.h"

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
                store->m_messageNodeSink = [&](int64_t, uint32_t, int64_t, uint8_t) { ++count; };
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
        store->m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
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
    store.m_messageNodeSink = [&](int64_t, uint32_t, int64_t, uint8_t) { ++nodes; };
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

// A contact folder of count contacts, each with a handful of named address
// properties found through the store's name-to-id map and a few plain ones.
constexpr uint32_t kAddressSetData1 = 0x00062004;
constexpr int kContactFolderImage = 11;

struct NamedContactField
{
    uint32_t lid;
    uint16_t index; // the property id is 0x8000 plus this
};
// Ids apart from every LID the contact text reads, so a field found through
// the map is never mistaken for a plain id.
constexpr NamedContactField kNamedContactFields[] = {
    {0x8005, 0x200}, // file under
    {0x8080, 0x201}, // e-mail display name (read when 0x80A9 is absent)
    {0x8082, 0x202}, // e-mail address type
    {0x8083, 0x203}, // e-mail address
    {0x8046, 0x204}, // work address city
    {0x8049, 0x205}, // work address country
};

const QString& ContactFolderStore(uint32_t count)
{
    static QTemporaryDir dir;
    static std::map<uint32_t, QString> paths;
    auto it = paths.find(count);
    if (it != paths.end())
        return it->second;
    CStoreBuilder builder(CStoreBuilderOptions{});
    CNodeContent root;
    root.SetString(0x3001, QString(), false);
    builder.AddNode(0x122, 0x122, root);
    CNamedPropStreams names;
    const uint16_t addressSet = names.AddGuid(StoredGuidOf(kAddressSetData1));
    for (const NamedContactField& field : kNamedContactFields)
        names.AddNumeric(field.lid, addressSet, field.index);
    builder.AddNode(kNameToIdMapNid, 0, names.Content());
    CNodeContent folder = NamedFolder(QStringLiteral("Contacts"), count);
    folder.SetString(0x3613, QStringLiteral("IPF.Contact"), false);
    builder.AddNode(kLargeFolderNid, 0x122, folder);
    for (uint32_t i = 0; i < count; ++i) {
        CTestMessage contact;
        contact.messageClass = QStringLiteral("IPM.Contact");
        contact.givenName = QStringLiteral("Given%1").arg(i);
        contact.surname = QStringLiteral("Surname%1").arg(i % 211);
        contact.subject = contact.givenName + ' ' + contact.surname;
        CNodeContent node = MessageNodeContent(contact, false);
        const QString address = QStringLiteral("given%1@example.com").arg(i);
        const QString values[] = {contact.surname + QStringLiteral(", ") + contact.givenName, contact.subject,
                                  QStringLiteral("SMTP"), address, QStringLiteral("City %1").arg(i % 31),
                                  QStringLiteral("Country %1").arg(i % 7)};
        for (size_t f = 0; f < std::size(kNamedContactFields); ++f)
            node.SetString(static_cast<uint16_t>(0x8000 + kNamedContactFields[f].index), values[f], false);
        node.SetString(0x3A08, QStringLiteral("(555) 010-%1").arg(i % 10000, 4, 10, QLatin1Char('0')), false);
        node.SetString(0x3A16, QStringLiteral("Company %1").arg(i % 53), false);
        node.SetString(0x3A17, QStringLiteral("Title %1").arg(i % 11), false);
        builder.AddNode(MessageNid(i), kLargeFolderNid, node);
    }
    const QString path = dir.filePath(QStringLiteral("contacts%1.pst").arg(count));
    builder.Build().WriteToFile(path);
    return paths.emplace(count, path).first->second;
}

void BM_ListSyntheticContactFolderAsCards(benchmark::State& state)
{
    auto store = OpenStore(ContactFolderStore(static_cast<uint32_t>(state.range(0))));
    if (!store) {
        state.SkipWithError("store does not open");
        return;
    }
    CTreeCtrl tree;
    const HTREEITEM item = tree.InsertItem(QStringLiteral("Contacts"), kContactFolderImage, kContactFolderImage);
    store->m_folders.m_nids.AddTail(kLargeFolderNid);
    store->m_folders.m_treeItems.AddTail(item);
    store->m_pTree = &tree;
    // The renderer makes each card's text, as in the window.
    CItemRendering renderer;
    store->m_pRenderer = &renderer;
    CContactCardGrid cards;
    store->m_pCardGrid = &cards;
    CItemGrid grid;
    for (int c = 0; c < kColumns; ++c)
        grid.InsertColumn(QString::number(c), 20);
    int count = 0;
    size_t textChars = 0;
    for (auto _ : state) {
        store->LoadFolderMessages(item, &grid, kContactFolderImage, 0, nullptr);
        count = cards.GetCardCount();
    }
    // The full text, not a stand-in: named fields and plain ones.
    for (size_t r = 0; r < cards.GetRowCount(); ++r)
        for (int c = 0; c < CContactCardGrid::kColumnCount; ++c)
            textChars += size_t(cards.GetCardText(r, c).size());
    if (!cards.GetCardText(0, 0).contains(QStringLiteral("EMAIL1 EMAIL ADDRESS : given0@example.com"))
        || !cards.GetCardText(0, 0).contains(QStringLiteral("WORK ADDRESS CITY : City 0")))
        state.SkipWithError("the first card lacks its named fields");
    state.counters["cards"] = count;
    state.counters["text_chars_per_card"] = count ? double(textChars) / count : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_ListSyntheticContactFolderAsCards)->ArgName("contacts")->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
