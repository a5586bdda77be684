/*
 * Lists a store's folders in a tree control and opens one folder by id. Initialize opens the store
 * and keeps the tree; FillFolderTree then walks the subfolders depth first, each tree item holding
 * its folder id as item data, the id that OpenStoreFolderById takes. Until an Initialize succeeds
 * the tree pointer stays null and filling does nothing.
 */
#include "export/OeStoreNamespace.h"

#include "platform/TreeCtrl.h"

namespace {

// Deeper than any real folder tree; a store edited by hand into a cycle of
// parents cannot make the fill run away.
constexpr int kMaxFolderDepth = 64;

void FillLevel(const CStoreNamespace& store, CTreeCtrl& tree, uint32_t folderId, HTREEITEM parent, int depth)
{
    // Depth starts at 0, so at most 65 levels are filled.
    if (depth > kMaxFolderDepth)
        return;
    for (const CStoreFolderProps& folder : store.GetSubFolders(folderId)) {
        HTREEITEM item = tree.InsertItem(folder.strName, COeStoreNamespace::kFolderImage,
                                         COeStoreNamespace::kFolderImage, parent, TVI_LAST);
        // A folder that cannot be inserted is skipped together with its whole subtree.
        if (!item)
            continue;
        tree.SetItemData(item, folder.dwFolderId);
        FillLevel(store, tree, folder.dwFolderId, item, depth + 1);
    }
}

} // namespace

bool COeStoreNamespace::Initialize(CTreeCtrl* tree, const QString& root)
{
    if (!m_namespace.Initialize(root)) {
        SetError(QStringLiteral("Unable to create oe instance\r\n") + m_namespace.ErrorText());
        return false;
    }
    m_strWarning = m_namespace.OwnFilesErrorText();
    m_pTree = tree;
    return true;
}

void COeStoreNamespace::FillFolderTree(uint32_t folderId, HTREEITEM parent)
{
    if (m_pTree)
        FillLevel(m_namespace, *m_pTree, folderId, parent, 0);
}

std::unique_ptr<CStoreFolder> OpenStoreFolderById(uint32_t folderId, const QString& root, QString* reason)
{
    // Its own namespace on root, apart from any dialog instance.
    CStoreNamespace store;
    if (!store.Initialize(root)) {
        if (reason)
            *reason = store.ErrorText();
        return nullptr;
    }
    std::unique_ptr<CStoreFolder> folder = store.OpenFolder(folderId);
    if (folder)
        folder->m_strStoreWarning = store.OwnFilesErrorText();
    return folder;
}
