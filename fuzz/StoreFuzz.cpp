// Opens a byte buffer as a store, walks the NBT, looks every folder's blocks
// up in the BBT and parses every folder's property context and subnodes; then
// runs the whole scan (tree, raw search, lost-item recovery) and lists every
// folder it put in the tree.
#include "platform/WorkFolders.h"
#include "platform/ContactCardGrid.h"
#include "platform/ItemGrid.h"
#include "platform/PlannerCtrl.h"
#include "platform/TreeCtrl.h"
#include "store/OstStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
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

void ReadFolder(COstStore& store, int64_t bidData, int64_t bidSub)
{
    CSubnodeList subnodes;
    store.LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
    CPropertyList props;
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);
    props.GetString(0x3001, true);
    props.GetString(0x3613, false);
    uint32_t size = 0;
    props.GetValue(0x3602, size);
    for (size_t i = 0; i < subnodes.GetCount() && i < 16; ++i) {
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        uint64_t childSub = 0;
        store.FindSubnode(static_cast<uint32_t>(subnodes.m_nids.GetAt(i)), subnodes, out, childSub);
    }
    props.RemoveAll();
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
    int64_t foundData = 0, foundSub = 0;
    store.SearchNbt(store.m_ibNbtRoot, 0x61, true, foundData, foundSub);
    if (!nids.IsEmpty())
        store.SearchNbt(store.m_ibNbtRoot, static_cast<uint64_t>(nids.GetHead()), false, foundData, foundSub);
    ScanAndList(store);
    return 0;
}
