#include "export/ExportMessageWriter.h"

#include "export/ItemComposition.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"

namespace {

const QString kUnreadableItem = QStringLiteral("The item's properties could not be read.");

} // namespace

QString CExportMessageWriter::ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                                             const CSubnodeList& subnodes)
{
    store.m_strComposeError.clear();
    // What the composition leaves for the preview and the savers is this
    // item's or nothing: an item whose properties cannot be read must not
    // show or carry the one before.
    store.m_composeInput = CComposeInput();
    store.m_strRtfPreviewFile.clear();
    store.m_strHeaderTo.clear();
    store.m_strHeaderCc.clear();
    store.m_strHeaderBcc.clear();
    if (!props.head) {
        store.m_bHtmlCheckRequest = 0;
        store.m_bHtmlBody = 0;
        store.m_strComposeError = kUnreadableItem;
        return {};
    }
    CItemComposer composer(store, m_pFilter);
    QString reason;
    const QString path = composer.ComposeItemEml(props, subnodes, true, row.bidSub, reason);
    store.m_strComposeError = reason;
    if (store.m_pItemGrid)
        return path;
    // The engine reads the RTF body its item info names beside the EML: the
    // delivery removes both once the engine is done with them.
    composer.RemoveWorkFiles({path, store.m_itemInfo.m_strRtfBodyFile});
    return path;
}

QString CExportMessageWriter::ComposeRow(COstStore& store, const CItemRowRef& row, CPropertyList& props)
{
    CSubnodeList subnodes;
    store.LoadSubnodeList(row.bidSub, subnodes);
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(row.bidData, props, subnodes, blockMap);
    store.m_itemInfo = CItemInfo();
    return ComposeItemEml(store, row, props, subnodes);
}

CExportMessageWriter& ExportMessageWriter()
{
    static CExportMessageWriter writer;
    return writer;
}
