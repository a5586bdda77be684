#pragma once
// One item as the engine converts it: what the composed EML says (headers,
// bodies, recipients, attachments with their exact bytes, embedded
// messages), what the item info file says, and the item's properties.
#include "engine/AttachmentFile.h"
#include "engine/ItemInfoFile.h"
#include "engine/PropertyDump.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

struct CEngineItem;

enum class RecipientType { To = 1, Cc = 2, Bcc = 3 };

struct CEngineRecipient
{
    RecipientType type = RecipientType::To;
    QString name;
    QString address;
    // Empty for an internet address; else the kind of address the store's
    // row gives (a fax number, an X.400 address), which no message header
    // can carry.
    QString addressType = QString();
};

struct CEngineAttachment
{
    QString name;
    QString mimeType;
    QString contentId;  // without angle brackets
    QByteArray data;    // decoded bytes, exactly as attached (empty when in file)
    // Bytes past the engine's memory limit are here instead of in data.
    std::shared_ptr<const CAttachmentFile> file;
    // A message/rfc822 part: the attached message, converted as an item.
    std::shared_ptr<CEngineItem> embedded;

    uint64_t Size() const { return file ? file->Size() : static_cast<uint64_t>(data.size()); }
};

struct CEngineItem
{
    QByteArray eml;  // the EML, or its header block only (LoadItemFromEmlFile)
    QString subject;
    QString from;  // display text of the From field
    QString fromName;
    QString fromAddress;
    // Whether the EML's From gave a name or an address. A sender whose
    // address a MIME parser refuses ("v..porter@enron.com") gives neither:
    // the whole field is lost to it, the name too.
    bool fromParsed = false;
    // The EML's fields as they read; a type whose recipients come from the
    // store's rows shows those instead (see RecipientsFromStore).
    QString to;
    QString cc;
    QString bcc;
    QString dateText;  // the Date field as the EML has it
    QDateTime date;    // invalid when the EML has none
    QString messageId;
    QString textBody;
    QString htmlBody;
    QByteArray rtfBody;  // the RTF body file named by the info file, if any
    QList<CEngineRecipient> recipients;
    QList<CEngineAttachment> attachments;
    bool hasInfo = false;
    // An attached message has no info file: only the recipient rows its
    // item's file gives for it.
    CItemInfoFile info;
    QList<CDumpProperty> properties;

    // The date to show: the EML's, else the delivery time of the info file.
    QDateTime SentTime() const;
    // A contact, task, journal entry or appointment, as the info file says.
    bool IsTypedItem() const;
    // The sender the store holds, as the From entry ("name<address>") the
    // composed EML's From is made from (SenderText); empty when the item has
    // no property dump or the store holds no sender.
    QString StoreSenderText() const;
    // Whether the recipients of that type are the store's recipient rows
    // the info file gives (for the item or for it as an attached message),
    // not the EML's field.
    bool RecipientsFromStore(RecipientType type) const;
};

// An attachment (or attached message) larger than this many bytes is held in
// a work file instead of memory: beside the EML file it comes from, or in
// the user's private temp folder for an EML in memory.
void SetAttachmentMemoryLimit(uint64_t bytes);
uint64_t AttachmentMemoryLimit();

// Fills item from the bytes of an EML; false (with reason) when they are
// not a message at all.
bool LoadItemFromEml(const QByteArray& eml, CEngineItem& item, QString& reason);
// The same from an EML file. Unless wholeEml, the item's eml holds the file
// only up to and with its first empty line (its header block), and the file
// is read part by part instead of whole. False (with reason) as above, and
// when the file cannot be read or is larger than the engine reads, and when
// an attachment cannot be held in its work file (a full disk). Without
// headerTexts the display texts of the address fields (from, to, cc, bcc:
// the text formats' header block) are left empty, for the outputs that
// show none.
bool LoadItemFromEmlFile(const QString& path, bool wholeEml, CEngineItem& item, QString& reason,
                         bool headerTexts = true);

// Adds what the item info file and the property dump say about the item;
// false (with reason) when either is damaged. The recipient rows the info
// file gives stand for the EML's recipients of their type, the item's own
// and those of its attached messages. False too, with the limit's reason,
// when the recipients the item then has, with those of its attached
// messages, pass the engine's limits (kMaxEngineRecipients and
// kMaxEngineRecipientText): no writer is given more than those.
bool AddItemInfo(const QByteArray& info, const QByteArray& dump, CEngineItem& item, QString& reason);
// The same with the info file already parsed (ReadItemInfoFile).
bool AddItemInfo(CItemInfoFile info, const QByteArray& dump, CEngineItem& item, QString& reason);

// Brings attachments held in work files into memory, for the outputs that
// hold the whole item anyway (HTML, MHT); false, with reason, when one cannot
// be read back.
bool LoadAttachmentsIntoMemory(CEngineItem& item, QString& reason);

// Reads a whole regular file (no FIFOs or devices); false when it cannot.
bool ReadWholeFile(const QString& path, QByteArray& bytes);
