#pragma once
// The folder list of our local mail store for the folder dialog, and the
// run's way to open the folder chosen there.
#include "platform/Handles.h"
#include "platform/StoreNamespace.h"

#include <QString>
#include <cstdint>
#include <memory>

class CTreeCtrl;

class COeStoreNamespace
{
public:
    // The image of every folder item.
    static constexpr int kFolderImage = 3;

    virtual ~COeStoreNamespace() = default;

    // Opens (or makes) the store; root empty means the user's store.
    bool Initialize(CTreeCtrl* tree, const QString& root = QString());
    // The subfolders of folderId under parent, each with its own below it.
    void FillFolderTree(uint32_t folderId, HTREEITEM parent);

    // Why Initialize failed: the store's own words, then the cause.
    QString m_strError;
    // After an Initialize that succeeded: what of the store's own files could
    // not be written, with the cause (see CStoreNamespace::OwnFilesErrorText).
    QString m_strWarning;

private:
    void SetError(const QString& text) { m_strError = text; }

    CStoreNamespace m_namespace;
    CTreeCtrl* m_pTree = nullptr;
};

// The store folder a save run writes to, by the id the folder dialog gave;
// null when the store or the folder cannot be opened (reason then says why
// the store could not be, when it could not).
std::unique_ptr<CStoreFolder> OpenStoreFolderById(uint32_t folderId, const QString& root = QString(),
                                                  QString* reason = nullptr);
