#pragma once
// The attachments of a message node as our store engine reads them, for the
// tests and fuzz targets that read back a PST the conversion engine wrote.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class COstStore;
class CSubnodeList;

struct CStoredAttachment
{
    QString name;  // the long file name
    // The bytes, from the attachment's own subnode when they are kept there;
    // our store engine reads an empty value as none.
    QByteArray data;
    // The type of the data property; 0 when the attachment has none. An
    // attached message has the object type.
    uint16_t dataType = 0;
};

// Every attachment among a message's subnodes, in their order.
std::vector<CStoredAttachment> ReadStoredAttachments(COstStore& store, const CSubnodeList& messageSubnodes);
