// Scan step 1 on the sample stores: the folder tree it builds against the
// folders of each store's .expected.tsv, and the invalid-file flag.
//
// Where the tree differs from the reference reader's list, and why:
// - "/", the store's root folder, has no display name, so it makes no row;
//   the folders filed under it become root rows below the store's item.
// - Search folders ("SPAM Search Folder 2", "ItemProcSearch", "Finder/To-Do
//   Search"...) are NID type 3; the walk collects normal folders only.
// - Bold follows the folder's stored PR_CONTENT_COUNT. Every folder with
//   items is bold; a few (Freebusy Data, PersonMetadata, the empty pstsdk
//   stores' folders) count items the reference reader does not list.
#include "FixtureStores.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include "platform/TreeCtrl.h"
#include "store/FolderIcon.h"

#include <QFile>
#include <QSet>

namespace {

constexpr uint32_t kNidTypeSearchFolder = 3;

struct TreeFolder
{
    QString path;
    int image = 0;
    bool bold = false;
};

// Every item below root as "/name/name...", with the children of each item
// checked to stand in the tree's sort order.
std::vector<TreeFolder> TreeFolders(const CTreeCtrl& tree, HTREEITEM root)
{
    std::vector<TreeFolder> folders;
    std::vector<std::pair<HTREEITEM, QString>> pending{{root, QString()}};
    while (!pending.empty()) {
        auto [item, path] = pending.back();
        pending.pop_back();
        QString previous;
        for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
            TreeFolder folder;
            const QString text = tree.GetItemText(child);
            EXPECT_LE(previous.compare(text, Qt::CaseInsensitive), 0) << text.toStdString();
            previous = text;
            folder.path = path + QLatin1Char('/') + text;
            int selected = 0;
            tree.GetItemImage(child, folder.image, selected);
            EXPECT_EQ(selected, folder.image);
            folder.bold = tree.GetItemState(child, TVIS_BOLD) != 0;
            folders.push_back(folder);
            pending.emplace_back(child, folder.path);
        }
    }
    return folders;
}

// Compared without the '?' that stand for unassigned bytes.
QString ComparableName(const QString& path)
{
    return ComparableFolderPath(path).remove(QLatin1Char('?'));
}

// Paths at or below a search folder.
QSet<QString> SearchFolderPaths(COstStore& store)
{
    std::vector<FolderRow> rows = ReadFolderRows(store);
    const size_t normal = rows.size();
    const std::vector<FolderRow> search = ReadNbtRowsOfType(store, kNidTypeSearchFolder);
    rows.insert(rows.end(), search.begin(), search.end());
    const QStringList paths = FolderPaths(rows);
    QStringList prefixes;
    for (size_t i = normal; i < rows.size(); ++i)
        prefixes.append(ComparableName(paths[static_cast<qsizetype>(i)]));
    QSet<QString> result;
    for (const QString& path : paths)
        for (const QString& prefix : prefixes)
            if (ComparableName(path) == prefix || ComparableName(path).startsWith(prefix + '/'))
                result.insert(ComparableName(path));
    return result;
}

// The item kinds of each expected folder, from the .expected.tsv's fourth column.
QHash<QString, QString> ExpectedKinds(const QString& storePath)
{
    QHash<QString, QString> kinds;
    QFile file(storePath + QStringLiteral(".expected.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return kinds;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const QStringList cells = line.split('\t');
        if (cells.size() >= 4 && cells[0] == QStringLiteral("folder"))
            kinds.insert(ComparableName(cells[1]), cells[3]);
    }
    return kinds;
}

int ImageForKind(const QString& kind)
{
    if (kind == QStringLiteral("Appointment"))
        return kFolderImageCalendar;
    if (kind == QStringLiteral("Contact") || kind == QStringLiteral("DistributionList"))
        return kFolderImageContacts;
    if (kind == QStringLiteral("Task"))
        return kFolderImageTasks;
    if (kind == QStringLiteral("Message"))
        return kFolderImageMail;
    return -1;
}

// A folder whose items all show one image ("Contact=2 DistributionList=1")
// has that image; -1 when the items say nothing or disagree.
int ImageForKinds(const QString& kinds)
{
    int image = -1;
    for (const QString& entry : kinds.split(' ', Qt::SkipEmptyParts)) {
        const int one = ImageForKind(entry.section('=', 0, 0));
        if (one < 0 || (image >= 0 && one != image))
            return -1;
        image = one;
    }
    return image;
}

// Stops the scan where the raw search begins, as the user's Skip does: the
// tree of the walk is what .expected.tsv describes (the recovery tests check
// what the search adds).
uint8_t SkipRawSearch(void* data)
{
    return static_cast<const COstStore*>(data)->m_bRawResults ? 1 : 0;
}

void CheckScannedTree(const FixtureStore& fixture)
{
    if (fixture.unreadable) {
        ExpectRefused(fixture);
        return;
    }
    SCOPED_TRACE(fixture.path.toStdString());
    COstStore store(NewWorkFolder());
    ASSERT_TRUE(store.Open(fixture.path));
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 0, 0);
    store.SetCancelCallback(&SkipRawSearch, &store);
    store.Scan(&tree, false, QString());
    store.SetCancelCallback(nullptr, nullptr);
    EXPECT_EQ(store.m_bInvalidFile, 0);
    EXPECT_TRUE(tree.GetItemState(store.m_hRootItem, TVIS_EXPANDED));
    const std::vector<TreeFolder> folders = TreeFolders(tree, store.m_hRootItem);
    EXPECT_EQ(folders.size(), store.m_folders.m_nids.GetCount());
    if (!fixture.hasExpected)
        return;

    QHash<QString, const TreeFolder*> byPath;
    for (const TreeFolder& folder : folders)
        byPath.insert(ComparableName(folder.path), &folder);
    const QSet<QString> search = SearchFolderPaths(store);
    const QHash<QString, QString> kinds = ExpectedKinds(fixture.path);
    QSet<QString> expected;
    for (qsizetype e = 0; e < fixture.folderPaths.size(); ++e) {
        const QString path = ComparableName(fixture.folderPaths[e]);
        expected.insert(path);
        if (path == QStringLiteral("/") || search.contains(path))
            continue;
        const TreeFolder* folder = byPath.value(path);
        if (!folder) {
            ADD_FAILURE() << "not in the tree: " << fixture.folderPaths[e].toStdString();
            continue;
        }
        if (fixture.folderItems[e] > 0) {
            EXPECT_TRUE(folder->bold) << path.toStdString();
        }
        const int image = ImageForKinds(kinds.value(path));
        if (image >= 0) {
            EXPECT_EQ(folder->image, image) << path.toStdString();
        }
    }
    for (const TreeFolder& folder : folders) {
        EXPECT_TRUE(expected.contains(ComparableName(folder.path))) << "not expected: " << folder.path.toStdString();
        if (!folder.bold) {
            const qsizetype e = fixture.folderPaths.indexOf(folder.path);
            EXPECT_TRUE(e < 0 || fixture.folderItems[e] == 0) << folder.path.toStdString();
        }
    }
}

TEST(ScanFixtureTest, SampleStoresGiveTheirFolderTrees)
{
    for (const FixtureStore& fixture : FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR)))
        CheckScannedTree(fixture);
}

TEST(ScanFixtureTest, ExtraSampleStoresGiveTheirFolderTrees)
{
    for (const FixtureStore& fixture : FindExtraSampleStores())
        CheckScannedTree(fixture);
}

} // namespace
