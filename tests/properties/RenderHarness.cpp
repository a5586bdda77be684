/*
 * Opens a sample store the way the frame does and exposes what a user would see. Open sets up the
 * grid columns, a store with a new work folder, the scanned tree and the installed views. Folders
 * and FindFolder read that tree, and List fills the grid from one folder. Row, Show and
 * ReadProperties take a row index, so Open and then List must come first.
 */
#include "RenderHarness.h"

#include "ListingTestSupport.h"
#include "StoreTestSupport.h"

const PropNameCatalogue& CRenderHarness::Names()
{
    // Built once, on the first call, by a thread-safe function-local static. Every harness's
    // renderer keeps a pointer to it, so it has to outlive them all.
    static const PropNameCatalogue names = [] {
        PropNameCatalogue catalogue;
        catalogue.RegisterStage1();
        catalogue.RegisterStage2();
        catalogue.RegisterStage3();
        return catalogue;
    }();
    return names;
}

bool CRenderHarness::Open(const QString& storePath)
{
    // Columns are made only once, so a second Open on the same harness does not add them again.
    if (grid.GetColumnCount() == 0)
        MakeItemGridColumns(grid);
    store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(storePath))
        return false;
    // Folders later walks the tree from this root item. The views are installed only after the
    // scan, so the scan runs without them.
    store->m_pTree = &tree;
    store->m_hRootItem = tree.InsertItem(QStringLiteral("store"), 9, 9);
    store->Scan(&tree, false, QString());
    store->m_pRenderer = &renderer;
    store->m_pPreview = &preview;
    store->m_pPropertyGrid = &properties;
    return true;
}

std::vector<RenderFolder> CRenderHarness::Folders() const
{
    return ScannedFolders(tree, store->m_hRootItem);
}

RenderFolder CRenderHarness::FindFolder(const QString& pathEnd) const
{
    // The first folder in scan order whose path ends with the text wins; the default value has a
    // null item.
    for (const RenderFolder& folder : Folders())
        if (folder.path.endsWith(pathEnd))
            return folder;
    return {};
}

void CRenderHarness::List(const RenderFolder& folder)
{
    store->LoadFolderMessages(folder.item, &grid, folder.image, 0, nullptr);
}

CItemRowRef CRenderHarness::Row(size_t index) const
{
    // The index must be below RowCount. The row's payloads give the node id and the data and
    // subnode block ids.
    const CItemGridRow& row = *grid.GetRow(index);
    return {row.GetPayload(kListNid), row.GetPayload(kListBidData), row.GetPayload(kListBidSub)};
}

QString CRenderHarness::Show(size_t index, bool viewer)
{
    const CItemRowRef ref = Row(index);
    store->SetPreviewMode(viewer ? &grid : nullptr);
    const QString eml = store->ShowItem(0, &ref);
    // The store is always left in saving mode, whatever the mode of this call.
    store->SetPreviewMode(nullptr);
    return eml;
}

void CRenderHarness::ReadProperties(size_t index, CPropertyList& props)
{
    const CItemRowRef ref = Row(index);
    CSubnodeList subnodes;
    store->LoadSubnodeList(ref.bidSub, subnodes);
    CHeapBlockMap blockMap;
    // The subnode list is loaded first because property reading takes it; each call starts with an
    // empty block map.
    store->ReadNodeProperties(ref.bidData, props, subnodes, blockMap);
}
