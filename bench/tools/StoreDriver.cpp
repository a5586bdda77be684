// One engine step per process, so that the side-by-side script measures our
// steps as it measures the other readers: time and peak memory of the whole
// process.
//   StoreDriver write <file> unicode|4k <folders> <messages>
//   StoreDriver write-mail <file> <messages> <messages a folder> <largest attachment bytes>
//   StoreDriver write-short-mail <file> <messages> <messages a folder>
//   StoreDriver open|list|scan|folders <file>
// write-mail: whole mail items (bodies, attachments with their table,
// embedded messages) in the Unicode layout, for side-by-side save runs.
// write-short-mail: short mails (400-character plain bodies, two recipients,
// no attachment), where a save's cost per item shows.
// open: open and the folder tree (scan step 1); list: that, then every
// folder's listing; scan: the full scan, raw search included; folders: the
// folder tree as "path<TAB>messages listed" lines.
#include "SyntheticMailStore.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

constexpr int kColumns = 12;
constexpr int kMailFolderKind = 10;

uint8_t SkipRawSearch(void* data)
{
    return static_cast<const COstStore*>(data)->m_bRawResults ? 1 : 0;
}

int Usage()
{
    std::fputs("usage: StoreDriver write <file> unicode|4k <folders> <messages>\n"
               "       StoreDriver write-mail <file> <messages> <messages a folder> <largest attachment bytes>\n"
               "       StoreDriver write-short-mail <file> <messages> <messages a folder>\n"
               "       StoreDriver open|list|scan|folders <file>\n", stderr);
    return 2;
}

int Write(const QString& path, const QString& layout, uint32_t folders, uint32_t messages)
{
    CStoreBuilderOptions options;
    options.layout = layout == QStringLiteral("4k") ? StoreLayout::Unicode4K : StoreLayout::Unicode;
    return BuildMailStore(options, folders, messages).WriteToFile(path) ? 0 : 1;
}

int WriteMail(const QString& path, uint32_t messages, uint32_t perFolder, int maxAttachmentBytes)
{
    if (maxAttachmentBytes < 10)
        return Usage();
    return BuildMailItemStore(CStoreBuilderOptions(), perFolder, messages, maxAttachmentBytes).WriteToFile(path) ? 0 : 1;
}

int WriteShortMail(const QString& path, uint32_t messages, uint32_t perFolder)
{
    return BuildShortMailStore(CStoreBuilderOptions(), perFolder, messages).WriteToFile(path) ? 0 : 1;
}

struct Scanned
{
    std::unique_ptr<CTreeCtrl> tree = std::make_unique<CTreeCtrl>();
    std::unique_ptr<COstStore> store;
};

bool OpenAndScan(const QString& path, bool full, Scanned& scanned)
{
    scanned.store = std::make_unique<COstStore>(PrivateRootFolder() + MakeGuidTempName() + QStringLiteral("/"));
    COstStore& store = *scanned.store;
    store.m_hRootItem = scanned.tree->InsertItem(QStringLiteral("store"), 0, 0);
    if (!store.Open(path))
        return false;
    if (!full)
        store.SetCancelCallback(&SkipRawSearch, &store);
    store.Scan(scanned.tree.get(), false, QString());
    store.SetCancelCallback(nullptr, nullptr);
    store.m_pTree = scanned.tree.get();
    return true;
}

QString PathOf(const CTreeCtrl& tree, HTREEITEM item, HTREEITEM root)
{
    QString path;
    for (; item && item != root; item = tree.GetParentItem(item))
        path.prepend(QLatin1Char('/') + tree.GetItemText(item));
    return path;
}

int Run(const QString& command, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    Scanned scanned;
    if (!OpenAndScan(path, command == QStringLiteral("scan"), scanned)) {
        std::fputs("the store does not open\n", stderr);
        return 1;
    }
    COstStore& store = *scanned.store;
    const size_t folders = store.m_folders.m_nids.GetCount();
    size_t rows = 0;
    QTextStream out(stdout);
    if (command == QStringLiteral("list") || command == QStringLiteral("folders")) {
        CItemGrid grid;
        for (int c = 0; c < kColumns; ++c)
            grid.InsertColumn(QString::number(c), 20);
        for (size_t i = 0; i < folders; ++i) {
            const HTREEITEM item = store.m_folders.m_treeItems.GetAt(i);
            store.LoadFolderMessages(item, &grid, kMailFolderKind, 0, nullptr);
            rows += grid.GetRowCount();
            if (command == QStringLiteral("folders"))
                out << PathOf(*scanned.tree, item, store.m_hRootItem) << '\t' << grid.GetRowCount() << '\n';
        }
    }
    if (command != QStringLiteral("folders"))
        out << command << "\tfolders " << folders << "\trows " << rows << "\tms " << timer.elapsed() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QStringLiteral("write"))
        return Write(args[2], args[3], args[4].toUInt(), args[5].toUInt());
    if (args.size() == 6 && args[1] == QStringLiteral("write-mail"))
        return WriteMail(args[2], args[3].toUInt(), args[4].toUInt(), args[5].toInt());
    if (args.size() == 5 && args[1] == QStringLiteral("write-short-mail"))
        return WriteShortMail(args[2], args[3].toUInt(), args[4].toUInt());
    if (args.size() == 3 && QStringList{"open", "list", "scan", "folders"}.contains(args[1]))
        return Run(args[1], args[2]);
    return Usage();
}
