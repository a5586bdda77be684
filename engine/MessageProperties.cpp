/*
 * Builds the property lists that the file writers store for an item, its recipients and its
 * attachments. Each value is encoded with the helpers here: integers little-endian, strings as
 * UTF-16 without a terminator, and times as ticks since 1601. CObjectProperties keeps the first
 * value added for each id. The dump's properties therefore go in before AddItemProperties fills
 * what is still missing. Named dump properties get their ids from the caller's CNameMap, so one
 * map must serve a whole output file.
 */
#include "engine/MessageProperties.h"

#include "engine/ItemWriters.h"

#include <QStringList>

#include <algorithm>

// Takes the low byte first, so Le(0x0102, 4) gives 02 01 00 00; widths beyond 8 bytes get zero
// fill.
QByteArray Le(uint64_t value, int bytes)
{
    QByteArray out(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Writes the UTF-16 code units low byte first, with no terminator: "ab" becomes 61 00 62 00.
QByteArray Utf16(const QString& text)
{
    // Every body and header block passes here: one buffer, no array per character.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text) {
        *out++ = static_cast<char>(c.unicode() & 0xFF);
        *out++ = static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

uint64_t UnixToFileTime(int64_t seconds)
{
    // Adds the seconds between the 1601 and 1970 epochs, then scales to 100-ns ticks: 0 becomes
    // 116444736000000000.
    return static_cast<uint64_t>((seconds + 11644473600LL) * 10000000LL);
}

QString Extension(const QString& name)
{
    // A dot at index 0, as in ".profile", gives no extension, and neither does a name without a
    // dot; "a.tar.gz" gives ".gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

QByteArray HeaderBlock(const QByteArray& eml)
{
    // Tries CRLF first, and end + 2 keeps the CRLF that ends the last header line; LF-only mail
    // falls back to the second search, and mail with no blank line gives an empty block.
    qsizetype end = eml.indexOf("\r\n\r\n");
    if (end >= 0)
        return eml.left(end + 2);
    end = eml.indexOf("\n\n");
    return end >= 0 ? eml.left(end + 1) : QByteArray();
}

namespace {

QString DisplayList(const CEngineItem& item, RecipientType type)
{
    // Recipients keep their order, using the name when there is one and the address otherwise;
    // with none of this type the result is empty, and AddString then adds nothing.
    QStringList names;
    for (const CEngineRecipient& recipient : item.recipients)
        if (recipient.type == type)
            names.append(recipient.name.isEmpty() ? recipient.address : recipient.name);
    return names.join(QStringLiteral("; "));
}

} // namespace

void AddDumpProperties(const CEngineItem& item, CNameMap& names, CObjectProperties& properties,
                       bool (*accept)(uint16_t type))
{
    for (const CDumpProperty& property : item.properties) {
        if (accept && !accept(property.type))
            continue;
        if (std::find(std::begin(kDroppedIds), std::end(kDroppedIds), property.id) != std::end(kDroppedIds))
            continue;
        uint16_t id = property.id;
        if (property.named) {
            // IdFor returns 0 once the map holds 0x7FFF names, and the property is then left out
            // rather than given a clashing id.
            id = names.IdFor(property.guid, property.id);
            if (id == 0)
                continue;
        }
        properties.Add(id, property.type, property.value);
    }
}

void AddItemProperties(const CEngineItem& item, CObjectProperties& properties)
{
    // The info file's class is used only when it is present and non-empty; otherwise the class is
    // IPM.Note.
    const QString messageClass = item.hasInfo && !item.info.messageClass.isEmpty() ? item.info.messageClass
                                                                                    : QStringLiteral("IPM.Note");
    properties.AddString(PR_MESSAGE_CLASS, messageClass);
    // The EML subject is used unless it is empty, in which case the info file's subject takes its
    // place.
    properties.AddString(PR_SUBJECT, item.subject.isEmpty() && item.hasInfo ? item.info.subject : item.subject);
    properties.AddString(PR_BODY, ItemPlainBody(item));
    if (!item.htmlBody.isEmpty())
        properties.Add(PR_HTML, PT_BINARY, item.htmlBody.toUtf8());
    properties.AddString(PR_SENDER_NAME, item.fromName.isEmpty() ? item.fromAddress : item.fromName);
    properties.AddString(PR_SENDER_EMAIL_ADDRESS, item.fromAddress);
    properties.AddString(PR_SENT_REPRESENTING_NAME, item.fromName.isEmpty() ? item.fromAddress : item.fromName);
    properties.AddString(PR_SENT_REPRESENTING_EMAIL_ADDRESS, item.fromAddress);
    if (!item.fromAddress.isEmpty()) {
        properties.AddString(PR_SENDER_ADDRTYPE, QStringLiteral("SMTP"));
        properties.AddString(PR_SENT_REPRESENTING_ADDRTYPE, QStringLiteral("SMTP"));
    }
    properties.AddString(PR_DISPLAY_TO, DisplayList(item, RecipientType::To));
    properties.AddString(PR_DISPLAY_CC, DisplayList(item, RecipientType::Cc));
    properties.AddString(PR_DISPLAY_BCC, DisplayList(item, RecipientType::Bcc));
    properties.AddString(PR_INTERNET_MESSAGE_ID, item.messageId.isEmpty() ? QString()
                                                                            : QLatin1Char('<') + item.messageId + QLatin1Char('>'));
    // The raw header bytes are decoded as UTF-8; an EML without a blank line gives an empty
    // string, which is skipped.
    properties.AddString(PR_TRANSPORT_MESSAGE_HEADERS, QString::fromUtf8(HeaderBlock(item.eml)));
    // The store's own delivery time to the tick: the EML's date keeps whole
    // seconds only, so a message read back would no longer be the same.
    if (item.hasInfo && item.info.deliveryTime > 0)
        properties.Add(PR_MESSAGE_DELIVERY_TIME, PT_SYSTIME, Le(static_cast<uint64_t>(item.info.deliveryTime), 8));
    else
        properties.AddTime(PR_MESSAGE_DELIVERY_TIME, item.SentTime());
    properties.AddTime(PR_CLIENT_SUBMIT_TIME, item.SentTime());
    if (item.hasInfo) {
        properties.AddLong(PR_MESSAGE_FLAGS, static_cast<uint32_t>(item.info.messageFlags));
        properties.AddLong(PR_IMPORTANCE, static_cast<uint32_t>(item.info.importance));
        properties.AddLong(PR_ICON_INDEX, static_cast<uint32_t>(item.info.iconIndex));
    } else {
        properties.AddLong(PR_MESSAGE_FLAGS, 1);  // read
    }
    // A one-byte boolean: 1 when the item has any attachment.
    properties.Add(PR_HASATTACH, PT_BOOLEAN, QByteArray(1, item.attachments.isEmpty() ? 0 : 1));
    properties.AddLong(PR_STORE_SUPPORT_MASK, kStoreUnicodeOk);
}

// A one-off entry id: the recipient's name, address type and address as a
// reader of the recipient table finds a recipient without an address book.
QByteArray OneOffEntryId(const QString& name, const QString& addressType, const QString& address)
{
    // Layout: four zero flag bytes, the 16-byte provider id, two version bytes, two flag bytes,
    // then name, address type and address, each in UTF-16 with a two-byte zero terminator.
    static const QByteArray oneOffProvider = QByteArray::fromHex("812b1fa4bea310199d6e00dd010f5402");
    QByteArray id(4, '\0');
    id += oneOffProvider;
    id += QByteArray::fromHex("0000" "0190");  // version; Unicode texts, no rich text
    for (const QString& text : {name, addressType, address})
        id += Utf16(text) + QByteArray(2, '\0');
    return id;
}

CObjectProperties RecipientProperties(const CEngineRecipient& recipient, uint32_t index)
{
    // An empty address type defaults to SMTP; PR_SMTP_ADDRESS below is added only in that case,
    // when the address is known to be SMTP.
    const QString addressType = recipient.addressType.isEmpty() ? QStringLiteral("SMTP") : recipient.addressType;
    CObjectProperties properties;
    // The row id and the attachment number are the caller's index, which the MSG writer also uses
    // in the storage name.
    properties.AddLong(PR_ROWID, index);
    properties.Add(PR_ENTRYID, PT_BINARY,
                   OneOffEntryId(recipient.name.isEmpty() ? recipient.address : recipient.name, addressType,
                                 recipient.address));
    properties.AddLong(PR_RECIPIENT_TYPE, static_cast<uint32_t>(recipient.type));
    properties.AddLong(PR_OBJECT_TYPE, kMapiMailUser);
    properties.AddLong(PR_DISPLAY_TYPE, 0);
    properties.AddString(PR_DISPLAY_NAME, recipient.name.isEmpty() ? recipient.address : recipient.name);
    properties.AddString(PR_ADDRTYPE, addressType);
    properties.AddString(PR_EMAIL_ADDRESS, recipient.address);
    if (recipient.addressType.isEmpty())
        properties.AddString(PR_SMTP_ADDRESS, recipient.address);
    return properties;
}

CObjectProperties AttachmentProperties(const CEngineAttachment& attachment, uint32_t index, bool embedded)
{
    CObjectProperties properties;
    properties.AddLong(PR_ATTACH_NUM, index);
    properties.AddLong(PR_OBJECT_TYPE, kMapiAttach);
    properties.AddLong(PR_ATTACH_METHOD, embedded ? kAttachEmbeddedMsg : kAttachByValue);
    properties.AddLong(PR_RENDERING_POSITION, 0xFFFFFFFFu);
    properties.AddLong(PR_ATTACH_SIZE, static_cast<uint32_t>(attachment.Size()));
    properties.AddString(PR_DISPLAY_NAME, attachment.name);
    // An embedded message gets no file names, MIME tag or data here; the writer stores its message
    // in a storage of its own.
    if (!embedded) {
        properties.AddString(PR_ATTACH_FILENAME, attachment.name);
        properties.AddString(PR_ATTACH_LONG_FILENAME, attachment.name);
        properties.AddString(PR_ATTACH_EXTENSION, Extension(attachment.name));
        properties.AddString(PR_ATTACH_MIME_TAG, attachment.mimeType);
        properties.AddString(PR_ATTACH_CONTENT_ID, attachment.contentId);
        // A value kept in a work file is passed on as the file, so the writer can stream it
        // without loading it into memory.
        if (attachment.file)
            properties.AddFile(PR_ATTACH_DATA, PT_BINARY, attachment.file);
        else
            properties.Add(PR_ATTACH_DATA, PT_BINARY, attachment.data);
    }
    return properties;
}
