// The sample stores: each opens with the layout and encoding its README row
// gives, and the folders found by the NBT walk, named from their property
// contexts, cover the folder paths of its .expected.tsv.
#include "FixtureStores.h"
#include "ReportStore.h"
#include "StoreTestSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

namespace {

void CheckLayout(const COstStore& store, const FixtureStore& fixture)
{
    if (fixture.layout.startsWith(QStringLiteral("ANSI"))) {
        EXPECT_EQ(store.IsAnsi(), 1);
        EXPECT_FALSE(store.m_b4KPages);
    } else if (fixture.layout.startsWith(QStringLiteral("UNICODE-4K"))) {
        EXPECT_EQ(store.IsAnsi(), 0);
        EXPECT_TRUE(store.m_b4KPages);
    } else if (fixture.layout.startsWith(QStringLiteral("UNICODE "))) {
        EXPECT_EQ(store.IsAnsi(), 0);
        EXPECT_FALSE(store.m_b4KPages);
    }
    bool numeric = false;
    const int crypt = fixture.crypt.section(' ', 0, 0).toInt(&numeric);
    if (numeric) {
        EXPECT_EQ(store.GetCryptMethod(), crypt);
    }
}

constexpr uint32_t kNidTypeSearchFolder = 3;

QSet<QString> ComparableSet(const QStringList& paths)
{
    QSet<QString> set;
    for (const QString& path : paths)
        set.insert(ComparableFolderPath(path));
    return set;
}

// Paths that run through a search folder: the folder walk collects normal
// folders only, so these are not expected from it.
QSet<QString> SearchFolderPaths(COstStore& store, const std::vector<FolderRow>& folders)
{
    std::vector<FolderRow> all = folders;
    const std::vector<FolderRow> search = ReadNbtRowsOfType(store, kNidTypeSearchFolder);
    all.insert(all.end(), search.begin(), search.end());
    const QStringList paths = FolderPaths(all);
    QStringList result;
    for (size_t i = folders.size(); i < all.size(); ++i)
        result.append(paths[static_cast<qsizetype>(i)]);
    QSet<QString> set = ComparableSet(result);
    for (const QString& path : paths)
        for (const QString& prefix : QSet<QString>(set))
            if (ComparableFolderPath(path).startsWith(prefix + '/'))
                set.insert(ComparableFolderPath(path));
    return set;
}

// A store without an .expected.tsv is only opened and walked.
void CheckFolders(COstStore& store, const FixtureStore& fixture)
{
    const std::vector<FolderRow> rows = ReadFolderRows(store);
    const QStringList found = FolderPaths(rows);
    if (!fixture.hasExpected)
        return;
    const QSet<QString> have = ComparableSet(found);
    const QSet<QString> search = SearchFolderPaths(store, rows);
    for (const QString& expected : fixture.folderPaths)
        EXPECT_TRUE(have.contains(ComparableFolderPath(expected)) || search.contains(ComparableFolderPath(expected))) << "missing folder " << expected.toStdString() << "\nfound:\n"
                                             << found.join('\n').toStdString();
}

constexpr uint16_t kPropMessageClass = 0x001A;

// A message's class: an IPM item's, or a report's on one (a delivery,
// non-delivery or read report, "REPORT.IPM.Note.NDR").
bool IsMessageClass(const QString& messageClass)
{
    return messageClass.startsWith(QStringLiteral("IPM"), Qt::CaseInsensitive)
        || messageClass.startsWith(QStringLiteral("REPORT.IPM"), Qt::CaseInsensitive);
}

// The messages of each expected folder: at least as many NBT message nodes
// under it as the reference counted items (the NBT also keeps a few nodes no
// contents table lists), each with a readable property context.
void CheckMessages(COstStore& store, const FixtureStore& fixture)
{
    const std::vector<FolderRow> rows = ReadFolderRows(store);
    const QStringList paths = FolderPaths(rows);
    for (qsizetype e = 0; e < fixture.folderPaths.size(); ++e) {
        const qsizetype row = paths.indexOf(fixture.folderPaths[e]);
        if (row < 0)
            continue;
        int count = 0;
        int readable = 0;
        store.m_messageNodeSink = [&](int64_t bidData, uint32_t, int64_t bidSub, uint8_t) {
            ++count;
            CSubnodeList subnodes;
            store.LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
            CPropertyList props;
            CHeapBlockMap blockMap;
            store.ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);
            readable += IsMessageClass(props.GetString(kPropMessageClass, false)) ? 1 : 0;
            props.RemoveAll();
        };
        int64_t bidData = 0, bidSub = 0;
        store.SearchNbt(store.m_ibNbtRoot, rows[static_cast<size_t>(row)].nid, false, bidData, bidSub);
        EXPECT_GE(count, fixture.folderItems[e]) << fixture.folderPaths[e].toStdString();
        EXPECT_EQ(readable, count) << fixture.folderPaths[e].toStdString();
    }
    store.m_messageNodeSink = nullptr;
}

void CheckStore(const FixtureStore& fixture)
{
    if (fixture.unreadable) {
        ExpectRefused(fixture);
        return;
    }
    SCOPED_TRACE(fixture.path.toStdString());
    COstStore store(NewWorkFolder());
    ASSERT_TRUE(store.Open(fixture.path));
    CheckLayout(store, fixture);
    CheckFolders(store, fixture);
    CheckMessages(store, fixture);
}

} // namespace

void PrintTo(const FixtureStore& store, std::ostream* os)
{
    *os << store.name.toStdString();
}

namespace {

class FixtureStoreTest : public testing::TestWithParam<FixtureStore>
{
};

TEST_P(FixtureStoreTest, OpensWithLayoutAndFolders)
{
    CheckStore(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Samples, FixtureStoreTest,
                         testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))), FixtureTestName);

// The extra folders are read when the test runs, so a folder named only at
// test time is still covered.
TEST(ExtraSampleStores, OpenWithLayoutAndFolders)
{
    for (const FixtureStore& fixture : FindExtraSampleStores())
        CheckStore(fixture);
}

// Reports are messages: a store's delivery, non-delivery and read reports
// count as readable messages as the mail beside them does.
TEST(ExtraSampleStores, ReportsAreReadableMessages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteReportStore(dir.filePath(QStringLiteral("reports.pst"))));
    const std::vector<FixtureStore> stores = FindFixtureStores(dir.path());
    ASSERT_EQ(stores.size(), 1u);
    CheckStore(stores[0]);
}

} // namespace
