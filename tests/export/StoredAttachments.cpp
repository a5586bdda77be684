/*
 * Reads a message's attachments through the program's own composer: the composer lists them, and
 * each attachment's bytes come either from data it holds or from a work file it wrote. The
 * composer's work files are removed afterwards.
 */
#include "StoredAttachments.h"

#include "export/ItemComposition.h"

#include <QFile>

std::vector<CStoredAttachment> ReadStoredAttachments(COstStore& store, const CSubnodeList& messageSubnodes,
                                                     uint32_t codePage)
{
    CItemComposer composer(store, nullptr);
    CAttachmentLists lists;
    composer.ListAttachments(messageSubnodes, codePage, lists);
    std::vector<CStoredAttachment> found;
    for (qsizetype i = 0; i < lists.Count(); ++i) {
        CStoredAttachment attachment;
        attachment.name = lists.fileNames[i];
        attachment.embedded = lists.embedded[static_cast<size_t>(i)];
        // An empty data path means the bytes were kept in memory. A data file that cannot be
        // opened leaves data empty.
        if (lists.dataPaths[i].isEmpty()) {
            attachment.data = lists.heldData[i];
        } else {
            QFile file(lists.dataPaths[i]);
            if (file.open(QIODevice::ReadOnly))
                attachment.data = file.readAll();
        }
        found.push_back(std::move(attachment));
    }
    composer.RemoveWorkFiles({});
    return found;
}
