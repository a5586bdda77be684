/*
 * Opens the store, collects the message rows of every folder by searching the node tree with a
 * sink, then composes each row through the export writer in saving mode. Each composed EML is
 * handed to beforeMove while still in the work folder, then moved to outDir as the NID in hex.
 * Every row gives one CComposedRow, in the order the rows were found, with the writer's error or
 * "not moved" when no EML ends up in outDir.
 */
#include "ComposeEveryItem.h"

#include "StoreTestSupport.h"

#include "export/ExportMessageWriter.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"

#include <QFile>

bool ComposeEveryItem(const QString& storePath, const QString& workFolder, const QString& outDir,
                      std::vector<CComposedRow>& items, const ComposedItemHook& beforeMove)
{
    COstStore store(workFolder);
    if (!store.Open(storePath))
        return false;
    CExportMessageWriter writer;
    store.m_pMessageWriter = &writer;
    store.LoadNamedPropMap();
    std::vector<CItemRowRef> rows;
    for (const FolderRow& folder : ReadFolderRows(store)) {
        // The sink only records rows; composing starts after every folder has been searched, and
        // the sink is cleared before then.
        store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
            rows.push_back(CItemRowRef{nid, static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)});
        };
        int64_t bidData = 0, bidSub = 0;
        store.SearchNbt(store.m_ibNbtRoot, folder.nid, false, bidData, bidSub);
    }
    store.m_messageNodeSink = nullptr;
    for (const CItemRowRef& row : rows) {
        CPropertyList props;
        const QString eml = writer.ComposeRow(store, row, props);
        CComposedRow item;
        item.nid = row.nid;
        item.messageClass = store.m_itemInfo.m_strMessageClass;
        item.error = store.m_strComposeError;
        if (!eml.isEmpty()) {
            if (beforeMove)
                beforeMove(store, props, row, eml);
            item.eml = outDir + QStringLiteral("/%1.eml").arg(row.nid, 0, 16);
            // QFile::rename does not replace an existing file, so a file of that name left by an
            // earlier run is removed first.
            QFile::remove(item.eml);
            if (!QFile::rename(eml, item.eml)) {
                QFile::remove(eml);
                item.eml.clear();
                item.error = QStringLiteral("not moved");
            }
        }
        items.push_back(item);
    }
    return true;
}
