/*
 * Finds the sample store files below a folder and describes each one in a FixtureStore, using its
 * .expected.tsv and the folder's README table. FindFixtureStores reads the README rows once,
 * filters the files with IsStoreCandidate, sorts them, and then calls ReadExpectedFolders for each
 * store that has a sidecar file. ExpectRefused checks that the engine refuses a store the
 * reference reader could not open. It scans the store once, then flips the layout and scans again
 * in recovery mode on the same tree. The remaining helpers name test cases, normalise folder paths
 * for comparison and walk a scanned tree.
 */
#include "FixtureStores.h"
#include "StoreTestSupport.h"

#include "platform/TreeCtrl.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <cctype>

namespace {

const QString kExpectedSuffix = QStringLiteral(".expected.tsv");

// Returns an empty list both when the file cannot be opened and when it holds only blank lines, so
// callers treat a missing file like an empty one.
QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void ReadExpectedFolders(const QString& tsv, FixtureStore& store)
{
    bool noExportDir = false;
    int total = 0;
    // Folder rows keep their file order in folderPaths and folderItems. The "export" row and the
    // "total" rows only feed the unreadable flag, and rows with fewer than three cells are
    // skipped.
    for (const QString& line : ReadLines(tsv)) {
        const QStringList cells = line.split('\t');
        if (cells.size() < 3)
            continue;
        if (cells[0] == QStringLiteral("folder") && cells[1].startsWith('/')) {
            store.folderPaths.append(cells[1]);
            store.folderItems.append(cells[2].toInt());
        } else if (cells[0] == QStringLiteral("folder") && cells[1] == QStringLiteral("export")
                   && cells[2] == QStringLiteral("<no export dir>")) {
            noExportDir = true;
        } else if (cells[0] == QStringLiteral("total")) {
            total += cells[2].toInt();
        }
    }
    // All three conditions must hold. For example, a sidecar with the "<no export dir>" row and
    // the totals "total a 0" and "total b 0" counts as unreadable, but one extra "/Inbox" folder
    // row makes it readable.
    store.unreadable = noExportDir && store.folderPaths.isEmpty() && total == 0;
}

// README rows look like "| `folder/file` | licence | size | layout | crypt | ...".
QHash<QString, QStringList> ReadmeRows(const QString& folder)
{
    QHash<QString, QStringList> rows;
    for (const QString& line : ReadLines(folder + QStringLiteral("/README.md"))) {
        // Splitting on '|' leaves an empty cell before the first bar, so cells[1] is the file
        // column. Requiring seven cells ensures the layout (4) and crypt (5) columns exist when
        // FindFixtureStores reads them.
        QStringList cells = line.split('|');
        if (cells.size() < 7 || !cells[1].trimmed().startsWith('`'))
            continue;
        for (QString& cell : cells)
            cell = cell.trimmed();
        // The key drops the surrounding backticks, so "`go-pst/32-bit.pst`" becomes
        // "go-pst/32-bit.pst", the same form as a store's relative name.
        rows.insert(cells[1].mid(1, cells[1].size() - 2), cells);
    }
    return rows;
}

bool IsStoreCandidate(const QString& path)
{
    // Sidecar and markdown files are never stores. Other files count when they end in .pst or .ost
    // in any letter case, or when they have their own .expected.tsv beside them.
    if (path.endsWith(kExpectedSuffix) || path.endsWith(QStringLiteral(".md")))
        return false;
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".pst")) || lower.endsWith(QStringLiteral(".ost"))
        || QFile::exists(path + kExpectedSuffix);
}

} // namespace

std::vector<FixtureStore> FindFixtureStores(const QString& folder)
{
    const QHash<QString, QStringList> readme = ReadmeRows(folder);
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsStoreCandidate(path))
            files.append(path);
    }
    // Sorting fixes the store order, and with it the order of the parameterised cases, whatever
    // order the directory iterator returns.
    files.sort();
    std::vector<FixtureStore> stores;
    for (const QString& path : files) {
        FixtureStore store;
        store.path = path;
        store.name = QDir(folder).relativeFilePath(path);
        store.hasExpected = QFile::exists(path + kExpectedSuffix);
        if (store.hasExpected)
            ReadExpectedFolders(path + kExpectedSuffix, store);
        // A store missing from the README keeps an empty layout and crypt.
        const auto row = readme.find(store.name);
        if (row != readme.end()) {
            store.layout = row->at(4);
            store.crypt = row->at(5);
        }
        stores.push_back(store);
    }
    return stores;
}

void ExpectRefused(const FixtureStore& fixture)
{
    SCOPED_TRACE(fixture.path.toStdString());
    COstStore store(NewWorkFolder());
    if (!store.Open(fixture.path)) {
        EXPECT_FALSE(store.GetLastErrorText().isEmpty());
        return;
    }
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 9, 9);
    store.Scan(&tree, false, QString());
    if (store.m_bInvalidFile)
        return;
    // The frame tries the other layout once, in recovery mode, before it
    // gives up on a file that showed no folder.
    EXPECT_FALSE(tree.ItemHasChildren(store.m_hRootItem));
    // The second scan reuses the same tree and root item, so the checks that follow see what both
    // scans added.
    store.SetAnsi(!store.IsAnsi());
    store.Scan(&tree, true, QString());
    EXPECT_FALSE(tree.ItemHasChildren(store.m_hRootItem));
    EXPECT_TRUE(store.m_folders.m_nids.IsEmpty());
}

std::vector<FixtureStore> FindExtraSampleStores()
{
    std::vector<FixtureStore> stores;
    // The variable holds a colon-separated folder list. When it is unset or empty there are no
    // stores. Stores are appended folder by folder, each folder's list already sorted.
    for (const QString& folder : qEnvironmentVariable("OST_EXTRA_SAMPLES").split(':', Qt::SkipEmptyParts)) {
        std::vector<FixtureStore> found = FindFixtureStores(folder);
        stores.insert(stores.end(), found.begin(), found.end());
    }
    return stores;
}

std::string FixtureTestName(const testing::TestParamInfo<FixtureStore>& info)
{
    std::string name;
    // Works on the UTF-8 bytes, so a non-ASCII character becomes one '_' per byte. For example,
    // "go-pst/32-bit.pst" becomes "go_pst_32_bit_pst".
    for (char c : info.param.name.toStdString())
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

QString ComparableFolderPath(QString path)
{
    for (QChar& c : path) {
        // Besides U+FFFD, the C1 range 0x80–0x9F also becomes '?'. For example, "a@b~c" becomes
        // "a_b_c".
        if (c.unicode() == 0xFFFD || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char('?');
        else if (c == QLatin1Char('@') || c == QLatin1Char('~'))
            c = QLatin1Char('_');
    }
    return path;
}

std::vector<ScannedFolder> ScannedFolders(const CTreeCtrl& tree, HTREEITEM root)
{
    std::vector<ScannedFolder> folders;
    // Uses a depth-first stack that starts with an empty path, so top folders read "/Inbox". A
    // folder is only pushed after it has been emitted, which keeps parents ahead of their
    // children. If GetItemImage fails, the image stays 0.
    std::vector<std::pair<HTREEITEM, QString>> pending{{root, QString()}};
    while (!pending.empty()) {
        const auto [item, path] = pending.back();
        pending.pop_back();
        for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
            int image = 0;
            int selected = 0;
            tree.GetItemImage(child, image, selected);
            const QString childPath = path + QLatin1Char('/') + tree.GetItemText(child);
            folders.push_back({child, childPath, image});
            pending.emplace_back(child, childPath);
        }
    }
    return folders;
}
