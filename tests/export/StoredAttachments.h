#pragma once
// The attachments of a message node as the program reads them when it
// composes the message, for the tests and fuzz targets that read back a PST
// the conversion engine wrote and compare it with its source: a reader of
// its own would see a store otherwise than the saved copy was made from it.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class COstStore;
class CSubnodeList;

struct CStoredAttachment
{
    QString name;  // the name the composed message gives it
    // The bytes; an attached message's are its composed message.
    QByteArray data;
    bool embedded = false;  // an attached message
};

// Every attachment the composer takes from a message's subnodes, in their
// order; codePage is the message's.
std::vector<CStoredAttachment> ReadStoredAttachments(COstStore& store, const CSubnodeList& messageSubnodes,
                                                     uint32_t codePage);
