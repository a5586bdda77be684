// Opens a byte buffer as a store, walks the NBT, looks every folder's blocks
// up in the BBT and parses every folder's property context and subnodes;
// composes every message it reaches as a save run does (attachments and
// embedded messages too); then runs the whole scan (tree, raw search,
// lost-item recovery) and lists every folder it put in the tree. Traps when a
// value read, or the work folder, grows past what an input of its size can
// back, and when a composed message is left in the work folder.
#include "export/ExportMessageWriter.h"
#include "platform/WorkFolders.h"
#include "platform/ContactCardGrid.h"
#include "platform/ItemGrid.h"
#include "platform/PlannerCtrl.h"
#include "platform/TreeCtrl.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The store reader takes regular files only: each input goes to one file of
// this process, removed when the process ends.
struct InputFile
{
    QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
        + QStringLiteral("/quorlin-fuzz-%1.pst").arg(getpid());
    ~InputFile() { QFile::remove(path); }
};

const QString& InputPath()
{
    static const InputFile file;
    return file.path;
}

// The disk lists of the raw search hold a few entries for each block-sized
// piece of the input; values come and go one at a time.
constexpr uint64_t kWorkFolderPerInputByte = 16;
constexpr uint64_t kWorkFolderSlack = 1024 * 1024;

void CheckBound(uint64_t size, uint64_t bound, const char* what)
{
    if (size <= bound)
        return;
    std::fprintf(stderr, "%s: %llu bytes, bound %llu\n", what, static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(bound));
    std::abort();
}

uint64_t FolderBytes(const QString& folder)
{
    uint64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += static_cast<uint64_t>(QFileInfo(it.next()).size());
    return total;
}

void CheckValues(const COstStore& store, const CPropertyList& props)
{
    for (const CPropertyItem* item = props.head; item; item = item->next)
        if (!item->path.isEmpty())
            CheckBound(static_cast<uint64_t>(QFileInfo(item->path).size()), store.ValueSizeBound(), "value file");
}

void ReadFolder(COstStore& store, int64_t bidData, int64_t bidSub)
{
    CSubnodeList subnodes;
    store.LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
    CPropertyList props;
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);
    CheckValues(store, props);
    props.GetString(0x3001, true);
    props.GetString(0x3613, false);
    uint32_t size = 0;
    props.GetValue(0x3602, size);
    CheckBound(size, store.ValueSizeBound(), "property value");
    for (size_t i = 0; i < subnodes.GetCount() && i < 16; ++i) {
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        uint64_t childSub = 0;
        store.FindSubnode(static_cast<uint32_t>(subnodes.m_nids.GetAt(i)), subnodes, out, childSub);
        CheckBound(static_cast<uint64_t>(out.size()), store.ValueSizeBound(), "subnode value");
    }
    props.RemoveAll();
}

// Composition is the slow part of an input; the first messages show its faults.
constexpr size_t kMaxComposedMessages = 64;

// Composes the message in saving mode: only the EML may be left, and the
// dispatcher removes it.
void ComposeMessage(COstStore& store, CExportMessageWriter& writer, const CItemRowRef& row, uint64_t workFolderBefore)
{
    CPropertyList props;
    const QString eml = writer.ComposeRow(store, row, props);
    if (!eml.isEmpty())
        QFile::remove(eml);
    // The item's own large values lie in files until its list lets them go.
    props.RemoveAll();
    CheckBound(FolderBytes(store.m_strWorkFolder), workFolderBefore, "work folder after composing");
}

void ScanAndList(COstStore& store)
{
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 9, 9, TVI_ROOT, TVI_LAST);
    store.Scan(&tree, false, QString());
    CItemGrid grid;
    CContactCardGrid cards;
    CPlannerCtrl planner;
    store.m_pCardGrid = &cards;
    store.m_pPlanner = &planner;
    const size_t folders = store.m_folders.m_treeItems.GetCount();
    for (size_t i = 0; i < folders && i < 64; ++i) {
        const HTREEITEM item = store.m_folders.m_treeItems.GetAt(i);
        int image = 0, selectedImage = 0;
        if (item && item != TVI_ROOT && tree.GetItemImage(item, image, selectedImage))
            store.LoadFolderMessages(item, &grid, image, 0, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(InputPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    COstStore store(PrivateRootFolder() + QStringLiteral("fuzz-%1/").arg(getpid()));
    if (!store.Open(InputPath()))
        return 0;
    CInt64List nids, bidData, bidSub, parents;
    store.WalkBTrees(nids, bidData, bidSub, parents);
    for (size_t i = 0; i < nids.GetCount() && i < 256; ++i)
        ReadFolder(store, bidData.GetAt(i), bidSub.GetAt(i));
    CExportMessageWriter writer;
    store.m_pMessageWriter = &writer;
    store.LoadNamedPropMap();
    const uint64_t workFolderBefore = FolderBytes(store.m_strWorkFolder);
    // The folders' messages as a folder load meets them.
    std::vector<CItemRowRef> rows;
    store.m_messageNodeSink = [&](int64_t data, uint32_t nid, int64_t sub, uint8_t) {
        if (rows.size() < kMaxComposedMessages)
            rows.push_back(CItemRowRef{nid, static_cast<uint64_t>(data), static_cast<uint64_t>(sub)});
    };
    for (size_t i = 0; i < nids.GetCount() && i < 256 && rows.size() < kMaxComposedMessages; ++i) {
        int64_t foundData = 0, foundSub = 0;
        store.SearchNbt(store.m_ibNbtRoot, static_cast<uint64_t>(nids.GetAt(i)), false, foundData, foundSub);
    }
    store.m_messageNodeSink = nullptr;
    for (const CItemRowRef& row : rows)
        ComposeMessage(store, writer, row, workFolderBefore);
    store.m_pMessageWriter = nullptr;
    int64_t foundData = 0, foundSub = 0;
    store.SearchNbt(store.m_ibNbtRoot, 0x61, true, foundData, foundSub);
    if (!nids.IsEmpty())
        store.SearchNbt(store.m_ibNbtRoot, static_cast<uint64_t>(nids.GetHead()), false, foundData, foundSub);
    ScanAndList(store);
    CheckBound(FolderBytes(store.m_strWorkFolder), kWorkFolderPerInputByte * size + kWorkFolderSlack, "work folder");
    return 0;
}
