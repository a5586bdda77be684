#include "engine/EngineItem.h"

#include "export/NonMailComposer.h"
#include "platform/BinaryFile.h"
#include "platform/FileTime.h"
#include "store/ItemKind.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>

#include <unistd.h>

#include <gmime/gmime.h>

namespace {

// An input file larger than this is not an item we made.
constexpr uint64_t kMaxInputFile = uint64_t(2) << 30;

template <typename T>
struct GObjectRef
{
    explicit GObjectRef(T* object) : p(object) {}
    ~GObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    T* p;
};

QString TakeString(char* text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

QString AddressText(InternetAddressList* list)
{
    return list ? TakeString(internet_address_list_to_string(list, nullptr, FALSE)) : QString();
}

void AddRecipients(InternetAddressList* list, RecipientType type, QList<CEngineRecipient>& out)
{
    if (!list)
        return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
            // A recipient the store knows by name only (an address-book
            // entry, an Exchange attendee) comes as an empty group: it stays
            // a recipient, with its name and no address.
            if (members && internet_address_list_length(members) > 0) {
                AddRecipients(members, type, out);
                continue;
            }
        }
        CEngineRecipient recipient;
        recipient.type = type;
        recipient.name = QString::fromUtf8(internet_address_get_name(address));
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            recipient.address = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        out.append(recipient);
    }
}

// A name compared with others: its letters and digits only, in lower case.
QString NameKey(const QString& text)
{
    QString key;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            key += c.toLower();
    return key;
}

// A name-only recipient that repeats another recipient's name or address (a
// comma-separated part of the name, the address's local part) is that
// recipient written again, as the display list or a header with an unquoted
// "Last, First" gives it: not a recipient of its own.
void DropRepeatedNames(QList<CEngineRecipient>& recipients)
{
    QSet<QString> known;
    for (const CEngineRecipient& recipient : recipients) {
        if (recipient.address.isEmpty())
            continue;
        known.insert(NameKey(recipient.address));
        known.insert(NameKey(recipient.address.section(QLatin1Char('@'), 0, 0)));
        known.insert(NameKey(recipient.name));
        for (const QString& part : recipient.name.split(QLatin1Char(','), Qt::SkipEmptyParts))
            known.insert(NameKey(part));
    }
    known.remove(QString());
    recipients.removeIf([&known](const CEngineRecipient& recipient) {
        return recipient.address.isEmpty() && known.contains(NameKey(recipient.name));
    });
}

QByteArray ObjectBytes(GMimeObject* object)
{
    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, stream.p);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
    return QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
}

// Decoded straight into the bytes returned, as the wrapper itself decodes
// (its transfer encoding undone, nothing else): through a memory stream the
// content would be held twice, once there and once in the copy.
QByteArray DecodedContent(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* source = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!source || g_mime_stream_reset(source) == -1)
        return {};
    GObjectRef<GMimeStream> decoded(g_mime_stream_filter_new(source));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
        || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        GObjectRef<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.p), filter.p);
    }
    QByteArray bytes;
    const gint64 encodedLength = g_mime_stream_length(source);
    if (encodedLength > 0)
        bytes.reserve(static_cast<qsizetype>(encoding == GMIME_CONTENT_ENCODING_BASE64 ? encodedLength / 4 * 3 + 3
                                                                                        : encodedLength));
    char piece[64 * 1024];
    ssize_t got = 0;
    while ((got = g_mime_stream_read(decoded.p, piece, sizeof piece)) > 0)
        bytes.append(piece, static_cast<qsizetype>(got));
    g_mime_stream_reset(source);
    return bytes;
}

QString MimeType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type ? TakeString(g_mime_content_type_get_mime_type(type)).toLower() : QStringLiteral("text/plain");
}

class CPartCollector
{
public:
    explicit CPartCollector(CEngineItem& item) : m_item(item) {}

    void Walk(GMimeObject* object, int depth)
    {
        // A crafted message nests without end; real ones stay shallow.
        if (!object || depth > 64)
            return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
                Walk(g_mime_multipart_get_part(multipart, i), depth + 1);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            AddEmbedded(object);
        } else if (GMIME_IS_PART(object)) {
            AddPart(GMIME_PART(object));
        }
    }

private:
    void AddEmbedded(GMimeObject* object)
    {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        CEngineAttachment attachment;
        attachment.mimeType = QStringLiteral("message/rfc822");
        attachment.name = QString::fromUtf8(g_mime_object_get_content_disposition_parameter(object, "filename"));
        if (message) {
            attachment.data = ObjectBytes(GMIME_OBJECT(message));
            auto embedded = std::make_shared<CEngineItem>();
            QString reason;
            if (LoadItemFromEml(attachment.data, *embedded, reason))
                attachment.embedded = embedded;
        }
        if (attachment.name.isEmpty() && attachment.embedded)
            attachment.name = attachment.embedded->subject;
        m_item.attachments.append(attachment);
    }

    void AddPart(GMimePart* part)
    {
        GMimeObject* object = GMIME_OBJECT(part);
        const QString type = MimeType(object);
        const char* disposition = g_mime_object_get_disposition(object);
        const QString name = QString::fromUtf8(g_mime_part_get_filename(part));
        const bool attached = (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0) || !name.isEmpty();
        if (!attached && GMIME_IS_TEXT_PART(object) && type == QLatin1String("text/plain") && !m_bHaveText) {
            m_item.textBody = TakeString(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
            m_bHaveText = true;
            return;
        }
        if (!attached && GMIME_IS_TEXT_PART(object) && type == QLatin1String("text/html") && !m_bHaveHtml) {
            m_item.htmlBody = TakeString(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
            m_bHaveHtml = true;
            return;
        }
        CEngineAttachment attachment;
        attachment.name = name;
        attachment.mimeType = type;
        attachment.contentId = QString::fromUtf8(g_mime_object_get_content_id(object));
        attachment.data = DecodedContent(part);
        m_item.attachments.append(attachment);
    }

    CEngineItem& m_item;
    bool m_bHaveText = false;
    bool m_bHaveHtml = false;
};

} // namespace

namespace {

void InitGMime()
{
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
}

// Everything but the item's eml. The parser keeps the parts' contents where
// they are in the stream (a seekable one), so each is read only when it is
// decoded.
bool LoadItemFromStream(GMimeStream* stream, CEngineItem& item, QString& reason)
{
    reason = QStringLiteral("The message file is damaged");
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p || !g_mime_message_get_mime_part(message.p))
        return false;
    item.subject = QString::fromUtf8(g_mime_message_get_subject(message.p));
    InternetAddressList* from = g_mime_message_get_from(message.p);
    item.from = AddressText(from);
    if (from && internet_address_list_length(from) > 0) {
        InternetAddress* first = internet_address_list_get_address(from, 0);
        item.fromName = QString::fromUtf8(internet_address_get_name(first));
        if (INTERNET_ADDRESS_IS_MAILBOX(first))
            item.fromAddress = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
    }
    item.to = AddressText(g_mime_message_get_to(message.p));
    item.cc = AddressText(g_mime_message_get_cc(message.p));
    item.bcc = AddressText(g_mime_message_get_bcc(message.p));
    AddRecipients(g_mime_message_get_to(message.p), RecipientType::To, item.recipients);
    AddRecipients(g_mime_message_get_cc(message.p), RecipientType::Cc, item.recipients);
    AddRecipients(g_mime_message_get_bcc(message.p), RecipientType::Bcc, item.recipients);
    DropRepeatedNames(item.recipients);
    item.dateText = QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(message.p), "Date")).trimmed();
    if (GDateTime* date = g_mime_message_get_date(message.p))
        item.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
    item.messageId = QString::fromUtf8(g_mime_message_get_message_id(message.p));
    CPartCollector(item).Walk(g_mime_message_get_mime_part(message.p), 0);
    reason.clear();
    return true;
}

// The file's bytes up to and with its first empty line (CR LF CR LF), all of
// them when there is none: what the header block is read from.
bool ReadThroughHeaders(CBinaryFile& file, QByteArray& bytes)
{
    bytes.clear();
    char piece[64 * 1024];
    if (!file.Seek(0))
        return false;
    for (;;) {
        const uint64_t got = file.Read(piece, sizeof piece);
        if (got == 0)
            return true;
        const qsizetype searchFrom = std::max<qsizetype>(0, bytes.size() - 3);
        bytes.append(piece, static_cast<qsizetype>(got));
        const qsizetype end = bytes.indexOf("\r\n\r\n", searchFrom);
        if (end >= 0) {
            bytes.truncate(end + 4);
            return true;
        }
    }
}

} // namespace

bool LoadItemFromEml(const QByteArray& eml, CEngineItem& item, QString& reason)
{
    InitGMime();
    reason = QStringLiteral("The message file is damaged");
    if (eml.isEmpty())
        return false;
    // The parser reads the bytes where they are; a stream of its own would
    // copy them. The stream never owns them and never outlives this call.
    GByteArray view{reinterpret_cast<guint8*>(const_cast<char*>(eml.constData())), static_cast<guint>(eml.size())};
    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(&view));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.p), FALSE);
    if (!LoadItemFromStream(stream.p, item, reason))
        return false;
    item.eml = eml;
    return true;
}

bool LoadItemFromEmlFile(const QString& path, bool wholeEml, CEngineItem& item, QString& reason)
{
    CBinaryFile file;
    if (!file.OpenRead(path)) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    if (file.GetLength() > kMaxInputFile) {
        reason = QStringLiteral("The message file is larger than 2 GB, the most the conversion engine reads");
        return false;
    }
    if (wholeEml) {
        QByteArray eml;
        if (!ReadWholeFile(path, eml)) {
            reason = QStringLiteral("The message file cannot be read");
            return false;
        }
        return LoadItemFromEml(eml, item, reason);
    }
    InitGMime();
    reason = QStringLiteral("The message file is damaged");
    if (file.GetLength() == 0)
        return false;
    const int fd = dup(file.GetDescriptor());
    if (fd < 0) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    {
        // Read from the file as the parts are decoded: the item is not held
        // whole a second time beside its attachments.
        GObjectRef<GMimeStream> stream(g_mime_stream_fs_new(fd));
        if (!LoadItemFromStream(stream.p, item, reason))
            return false;
    }
    if (!ReadThroughHeaders(file, item.eml)) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    return true;
}

bool AddItemInfo(const QByteArray& info, const QByteArray& dump, CEngineItem& item, QString& reason)
{
    if (!ParseItemInfoFile(info, item.info, reason))
        return false;
    item.hasInfo = true;
    // The typed text gives its dates as FILETIME numbers; every output shows
    // them as the date text the EML route writes.
    item.info.itemText = ConvertItemDates(item.info.itemText);
    return ParsePropertyDump(dump, item.properties, reason);
}

bool CEngineItem::IsTypedItem() const
{
    return hasInfo && info.type != ItemTypeOfKind(kItemKindMail);
}

QDateTime CEngineItem::SentTime() const
{
    if (date.isValid())
        return date;
    if (hasInfo && info.deliveryTime > 0)
        return QDateTime::fromSecsSinceEpoch(info.deliveryTime / static_cast<int64_t>(kFileTimeTicksPerSecond)
                                                 - kSecondsFrom1601To1970,
                                             Qt::UTC);
    return {};
}

bool ReadWholeFile(const QString& path, QByteArray& bytes)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    const uint64_t length = file.GetLength();
    if (length > kMaxInputFile)
        return false;
    bytes.resize(static_cast<qsizetype>(length));
    return file.ReadExact(bytes.data(), length);
}
