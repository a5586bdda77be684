// A folder load hands over its messages from the parent-to-messages index;
// it must give exactly what the walk of the whole node B-tree gave: the same
// nodes in the same order, for every folder of every sample store and of
// synthetic stores whose folders' messages are spread over many pages.
#include "FixtureStores.h"
#include "StoreBuilder.h"
#include "StoreTestSupport.h"
#include "SyntheticStores.h"
#include "TestMessage.h"

#include "platform/TreeCtrl.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>
#include <tuple>

namespace {

using Node = std::tuple<int64_t, uint32_t, int64_t>;

std::vector<Node> WalkedNodes(COstStore& store, int64_t folderNid)
{
    std::vector<Node> nodes;
    store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
        nodes.emplace_back(bidData, nid, bidSub);
    };
    int64_t bidData = 0, bidSub = 0;
    store.SearchNbt(store.m_ibNbtRoot, static_cast<uint64_t>(folderNid), false, bidData, bidSub);
    store.m_messageNodeSink = nullptr;
    return nodes;
}

std::vector<Node> LoadedNodes(COstStore& store, CTreeCtrl& tree, int64_t folderNid)
{
    const HTREEITEM item = tree.InsertItem(QString::number(folderNid), 0, 0);
    store.m_folders.m_nids.AddTail(folderNid);
    store.m_folders.m_treeItems.AddTail(item);
    std::vector<Node> nodes;
    store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
        nodes.emplace_back(bidData, nid, bidSub);
    };
    store.LoadFolderMessages(item, nullptr, 0, 0, nullptr);
    store.m_messageNodeSink = nullptr;
    return nodes;
}

// Every folder entry, every parent a message names, and a NID nothing has.
std::set<int64_t> FoldersToList(COstStore& store)
{
    std::set<int64_t> folders{0x7FFFFFE2};
    CInt64List nids, bidData, bidSub, parents;
    store.WalkBTrees(nids, bidData, bidSub, parents);
    for (int64_t nid : nids)
        folders.insert(nid);
    for (const FolderRow& row : ReadNbtRowsOfType(store, 4))
        folders.insert(row.parentNid);
    return folders;
}

// Returns the number of messages compared.
size_t ExpectSameListings(const QString& path)
{
    COstStore store(NewWorkFolder());
    EXPECT_TRUE(store.Open(path));
    CTreeCtrl tree;
    store.m_pTree = &tree;
    size_t compared = 0;
    for (int64_t folder : FoldersToList(store)) {
        const std::vector<Node> walked = WalkedNodes(store, folder);
        EXPECT_EQ(LoadedNodes(store, tree, folder), walked) << path.toStdString() << " folder " << folder;
        compared += walked.size();
    }
    return compared;
}

class MessageIndexFixture : public ::testing::TestWithParam<FixtureStore>
{
};

} // namespace

TEST_P(MessageIndexFixture, ListsWhatTheTreeWalkListed)
{
    ExpectSameListings(GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Samples, MessageIndexFixture,
                         testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))), FixtureTestName);

// Three folders whose messages interleave by NID, so each folder's entries
// lie on many leaf pages among the others', in every layout.
TEST(MessageIndex, InterleavedFoldersListAsTheWalkListsThem)
{
    for (const StoreLayout layout : {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K}) {
        CStoreBuilderOptions options;
        options.layout = layout;
        CStoreBuilder builder(options);
        const bool ansi = layout == StoreLayout::Ansi;
        builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, ansi));
        const uint32_t folders[] = {0x8022, 0x8042, 0x8062};
        for (uint32_t f : folders)
            builder.AddNode(f, kRootFolderNid, FolderContent(QStringLiteral("F%1").arg(f), 0, ansi));
        for (uint32_t i = 0; i < 1500; ++i) {
            CTestMessage message;
            message.subject = QStringLiteral("m%1").arg(i);
            builder.AddNode(MessageNid(i), folders[(i * 7) % 3], MessageNodeContent(message, ansi));
        }
        builder.DeleteNode(MessageNid(40));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("interleaved.pst"));
        ASSERT_TRUE(builder.Build().WriteToFile(path));
        EXPECT_EQ(ExpectSameListings(path), 1499u);
    }
}

// The index belongs to the layout it was read under: after the store is told
// the other layout, a load reads the tree again as that layout.
TEST(MessageIndex, FollowsAChangeOfLayout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("folder.pst"));
    ASSERT_TRUE(BuildLargeFolderStore(CStoreBuilderOptions{}, 20).WriteToFile(path));
    COstStore store(NewWorkFolder());
    ASSERT_TRUE(store.Open(path));
    CTreeCtrl tree;
    store.m_pTree = &tree;
    EXPECT_EQ(LoadedNodes(store, tree, kLargeFolderNid).size(), 20u);
    store.SetAnsi(1);
    EXPECT_EQ(LoadedNodes(store, tree, kLargeFolderNid), WalkedNodes(store, kLargeFolderNid));
    store.SetAnsi(0);
    EXPECT_EQ(LoadedNodes(store, tree, kLargeFolderNid).size(), 20u);
}

// The build polls the cancel callback, and the user interface runs its events
// there: a folder load started from inside it lists nothing rather than
// building a second index into the first.
TEST(MessageIndex, LoadFromInsideTheBuildLeavesTheIndexWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("folder.pst"));
    ASSERT_TRUE(BuildLargeFolderStore(CStoreBuilderOptions{}, 300).WriteToFile(path));
    COstStore store(NewWorkFolder());
    ASSERT_TRUE(store.Open(path));
    CTreeCtrl tree;
    store.m_pTree = &tree;
    const std::vector<Node> walked = WalkedNodes(store, kLargeFolderNid);
    ASSERT_EQ(walked.size(), 300u);
    const HTREEITEM item = tree.InsertItem(QStringLiteral("Inbox"), 0, 0);
    store.m_folders.m_nids.AddTail(kLargeFolderNid);
    store.m_folders.m_treeItems.AddTail(item);
    struct Nested
    {
        COstStore* store;
        HTREEITEM item;
        int calls = 0;
    } nested{&store, item};
    store.SetCancelCallback(
        [](void* data) -> uint8_t {
            auto* n = static_cast<Nested*>(data);
            if (++n->calls == 3)
                n->store->LoadFolderMessages(n->item, nullptr, 0, 0, nullptr);
            return 0;
        },
        &nested);
    std::vector<Node> listed;
    store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
        listed.emplace_back(bidData, nid, bidSub);
    };
    store.LoadFolderMessages(item, nullptr, 0, 0, nullptr);
    EXPECT_EQ(listed, walked);
    listed.clear();
    store.LoadFolderMessages(item, nullptr, 0, 0, nullptr);
    EXPECT_EQ(listed, walked);
}
