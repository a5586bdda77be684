// Scan step 1 on the sample stores: the folder tree it builds against the
// folders of each store's .expected.tsv, each folder's image against its
// container class, and the invalid-file flag.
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
#include "TestPaths.h"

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

// The image a folder's container class stands for: a class and its
// sub-classes ("IPF.Contact.MOC.QuickContacts") share their base's image, and
// any other class, an empty one too, shows as mail.
int ImageForContainerClass(const QString& containerClass)
{
    static const std::pair<const char*, int> kBases[] = {
        {"IPF.Appointment", kFolderImageCalendar}, {"IPF.Contact", kFolderImageContacts},
        {"IPF.Task", kFolderImageTasks},           {"IPF.StickyNote", kFolderImageNotes},
        {"IPF.Journal", kFolderImageJournal},      {"IPF.Note", kFolderImageMail},
    };
    for (const auto& [base, image] : kBases) {
        const QString name = QLatin1String(base);
        if (containerClass.compare(name, Qt::CaseInsensitive) == 0
            || containerClass.startsWith(name + QLatin1Char('.'), Qt::CaseInsensitive))
            return image;
    }
    return kFolderImageMail;
}

// The container class of each folder path of the store, read from the
// folders' own property contexts; a path that two folders share is left out.
QHash<QString, QString> ContainerClasses(COstStore& store)
{
    const std::vector<FolderRow> rows = ReadFolderRows(store);
    const QStringList paths = FolderPaths(rows);
    QHash<QString, QString> classes;
    QSet<QString> shared;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString path = ComparableName(paths[static_cast<qsizetype>(i)]);
        if (classes.contains(path))
            shared.insert(path);
        classes.insert(path, rows[i].containerClass);
    }
    for (const QString& path : shared)
        classes.remove(path);
    return classes;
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
    // Every folder's image says what its container class holds, whatever
    // items it happens to hold.
    const QHash<QString, QString> classes = ContainerClasses(store);
    for (const TreeFolder& folder : folders) {
        const auto containerClass = classes.find(ComparableName(folder.path));
        if (containerClass != classes.end()) {
            EXPECT_EQ(folder.image, ImageForContainerClass(*containerClass))
                << folder.path.toStdString() << " of class " << containerClass->toStdString();
        }
    }
    if (!fixture.hasExpected)
        return;

    QHash<QString, const TreeFolder*> byPath;
    for (const TreeFolder& folder : folders)
        byPath.insert(ComparableName(folder.path), &folder);
    const QSet<QString> search = SearchFolderPaths(store);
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
