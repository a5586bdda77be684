/*
 * Collects a message's attachments as the store engine reads them. It picks the attachment-type
 * entries from the message's subnode list, loads each one's own subnode list and reads its
 * property context. From that it takes the long file name and the data property's type and bytes.
 * Inline data comes from the property value, while data referenced by a 4-byte subnode NID is read
 * through FindSubnode into a buffer.
 */
#include "StoredAttachments.h"

#include "platform/LittleEndian.h"
#include "store/OstStore.h"

#include <QBuffer>

namespace {

constexpr uint32_t kNidTypeAttachment = 0x05;
constexpr uint16_t kPropAttachData = 0x3701;
constexpr uint16_t kPropAttachLongFilename = 0x3707;

} // namespace

std::vector<CStoredAttachment> ReadStoredAttachments(COstStore& store, const CSubnodeList& messageSubnodes)
{
    std::vector<CStoredAttachment> found;
    for (size_t i = 0; i < messageSubnodes.GetCount(); ++i) {
        // The low five bits of a NID hold its type, e.g. 0x25 & 0x1F = 5, an attachment.
        if ((messageSubnodes.m_nids.GetAt(i) & 0x1F) != kNidTypeAttachment)
            continue;
        CSubnodeList attachmentSubnodes;
        // Loaded first because both ReadNodeProperties and FindSubnode resolve values through the
        // attachment's own subnode list.
        store.LoadSubnodeList(static_cast<uint64_t>(messageSubnodes.m_bidSub.GetAt(i)), attachmentSubnodes);
        CPropertyList props;
        CHeapBlockMap blockMap;
        store.ReadNodeProperties(static_cast<uint64_t>(messageSubnodes.m_bidData.GetAt(i)), props, attachmentSubnodes,
                                 blockMap);
        CStoredAttachment attachment;
        attachment.name = props.GetString(kPropAttachLongFilename, false);
        const CPropertyItem* data = props.Find(kPropAttachData);
        // dataType stays 0 when the attachment has no data property.
        if (data)
            attachment.dataType = data->PropType;
        // A subnode reference holds a 4-byte NID as its value; only then are the bytes fetched
        // from the attachment's subnode.
        if (data && data->bSubnodeRef && data->cb == 4) {
            // Larger data stays in its subnode until asked for.
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            uint64_t bidSub = 0;
            store.FindSubnode(ReadLE32(data->value.data()), attachmentSubnodes, buffer, bidSub);
            attachment.data = buffer.data();
        } else {
            uint32_t size = 0;
            // size, not the vector's length, sets how many bytes are copied.
            const std::vector<uint8_t> value = props.GetValue(kPropAttachData, size);
            attachment.data = QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(size));
        }
        found.push_back(std::move(attachment));
    }
    return found;
}
