#include "engine/EngineItem.h"

#include "engine/HeaderText.h"
#include "engine/MessageProperties.h"

#include "export/FdStream.h"
#include "export/GMimeSupport.h"
#include "export/MimeHeaderText.h"
#include "export/NonMailComposer.h"
#include "platform/BinaryFile.h"
#include "platform/FileTime.h"
#include "platform/WorkFolders.h"
#include "store/ItemKind.h"
#include "store/PropertyList.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <limits>

#include <unistd.h>

#include <gmime/gmime.h>

namespace {

// An input file larger than this is not an item we made.
constexpr uint64_t kMaxInputFile = uint64_t(2) << 30;
// The header block of an attached message is looked for this far at most.
constexpr qsizetype kMaxAttachedHeaderBytes = qsizetype(16) << 20;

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

// Whether the addresses give a name or an address, a group's members
// included.
bool NamesSomeone(InternetAddressList* list)
{
    if (!list)
        return false;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (!QByteArray(internet_address_get_name(address)).trimmed().isEmpty())
            return true;
        if (INTERNET_ADDRESS_IS_MAILBOX(address)
            && !QByteArray(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))).trimmed().isEmpty())
            return true;
        if (INTERNET_ADDRESS_IS_GROUP(address)
            && NamesSomeone(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address))))
            return true;
    }
    return false;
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

// The store's recipient rows instead of what a parser made of the EML's
// fields: it leaves out mailboxes it refuses (addresses old mail systems
// wrote, such as "a..b@example.com"), and the headers may name a recipient
// otherwise than the table. A type the table has no row of keeps the EML's.
void TakeStoreRecipients(CEngineItem& item)
{
    QList<CEngineRecipient> recipients;
    for (const RecipientType type : {RecipientType::To, RecipientType::Cc, RecipientType::Bcc}) {
        if (!item.RecipientsFromStore(type)) {
            for (const CEngineRecipient& recipient : std::as_const(item.recipients))
                if (recipient.type == type)
                    recipients.append(recipient);
            continue;
        }
        for (const CInfoRecipient& row : std::as_const(item.info.recipients))
            if (row.type == static_cast<int>(type))
                recipients.append({type, row.name, row.address, row.addressType});
    }
    item.recipients = std::move(recipients);
}

// The recipients the writers would hold for the item: its own and those of
// its attached messages, as deep as they were loaded.
void CountRecipients(const CEngineItem& item, qsizetype& rows, qsizetype& characters)
{
    rows += item.recipients.size();
    for (const CEngineRecipient& recipient : item.recipients)
        characters += recipient.name.size() + recipient.address.size() + recipient.addressType.size();
    for (const CEngineAttachment& attachment : item.attachments)
        if (attachment.embedded)
            CountRecipients(*attachment.embedded, rows, characters);
}

// The info file's rows are held to the limits as they are read; the EML's
// fields are not (a message without a recipient table lists its display
// lists' names), and neither are all of them together.
bool WithinRecipientLimits(const CEngineItem& item, QString& reason)
{
    qsizetype rows = 0;
    qsizetype characters = 0;
    CountRecipients(item, rows, characters);
    if (rows > kMaxEngineRecipients)
        reason = kTooManyRecipientsText;
    else if (characters > kMaxEngineRecipientText)
        reason = kRecipientTextTooLongText;
    else
        return true;
    return false;
}

const QString kMessagePartType = QStringLiteral("message/rfc822");

// The number of attached messages the composition lists under each path
// ("" for the item's own).
QHash<QString, int> AttachedCounts(const QList<CInfoAttached>& attached)
{
    QHash<QString, int> counts;
    for (const CInfoAttached& message : attached)
        ++counts[message.path.section(QLatin1Char('.'), 0, -2)];
    return counts;
}

// The attached messages below item take their own recipient rows, matched
// by path. Where the message parts of a message are not as many as the
// composition listed (one it could not attach), all of them and those
// inside keep what the parser gave: rows on the wrong message would name
// people who never got it.
void TakeAttachedRecipients(CEngineItem& item, const QString& path, const QHash<QString, const CInfoAttached*>& rows,
                            const QHash<QString, int>& counts)
{
    QList<CEngineItem*> messages;
    for (const CEngineAttachment& attachment : std::as_const(item.attachments))
        if (attachment.mimeType == kMessagePartType)
            messages.append(attachment.embedded.get());
    if (messages.size() != counts.value(path))
        return;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        CEngineItem* message = messages[i];
        if (!message)
            continue;
        const QString number = QString::number(i + 1);
        const QString inner = path.isEmpty() ? number : path + QLatin1Char('.') + number;
        if (const CInfoAttached* own = rows.value(inner); own && !own->recipients.isEmpty()) {
            message->info.recipients = own->recipients;
            TakeStoreRecipients(*message);
        }
        TakeAttachedRecipients(*message, inner, rows, counts);
    }
}

void TakeAttachedRecipients(CEngineItem& item)
{
    QHash<QString, const CInfoAttached*> rows;
    for (const CInfoAttached& message : std::as_const(item.info.attached))
        rows.insert(message.path, &message);
    TakeAttachedRecipients(item, QString(), rows, AttachedCounts(item.info.attached));
}

QByteArray ObjectBytes(GMimeObject* object)
{
    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, stream.p);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
    return QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
}

// Bytes an attachment gathers as they are decoded: in memory up to the
// limit, in a work file in folder past it (what was gathered moves there).
class CAttachmentSink
{
public:
    explicit CAttachmentSink(const QString& folder) : m_folder(folder) {}

    void Reserve(uint64_t expected)
    {
        m_bytes.reserve(static_cast<qsizetype>(std::min(expected, AttachmentMemoryLimit())));
    }

    bool Append(const char* bytes, size_t size, QString& reason)
    {
        if (!m_file && static_cast<uint64_t>(m_bytes.size()) + size > AttachmentMemoryLimit()) {
            auto file = std::make_shared<CAttachmentFile>();
            if (!file->Create(m_folder, reason) || !file->Append(m_bytes.constData(), static_cast<size_t>(m_bytes.size()), reason))
                return false;
            m_file = std::move(file);
            m_bytes = QByteArray();
        }
        if (m_file)
            return m_file->Append(bytes, size, reason);
        m_bytes.append(bytes, static_cast<qsizetype>(size));
        return true;
    }

    void MoveTo(CEngineAttachment& attachment)
    {
        attachment.data = std::move(m_bytes);
        attachment.file = std::move(m_file);
    }

private:
    QString m_folder;
    QByteArray m_bytes;
    std::shared_ptr<CAttachmentFile> m_file;
};

// Decoded straight into the attachment, as the wrapper itself decodes (its
// transfer encoding undone, nothing else): through a memory stream the
// content would be held twice, once there and once in the copy. False, with
// reason, when the content cannot be read or a big one cannot be kept in
// its work file: the attachment would not be whole.
// The part's content with its transfer encoding undone, read from its own
// stream (reset first, and again by the caller when done); null when the
// part has no content or its stream cannot be reset.
GMimeStream* NewDecodedStream(GMimePart* part, GMimeStream*& source, GMimeContentEncoding& encoding)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    source = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!source || g_mime_stream_reset(source) == -1)
        return nullptr;
    GMimeStream* decoded = g_mime_stream_filter_new(source);
    encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
        || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        GObjectRef<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded), filter.p);
    }
    return decoded;
}

bool DecodeContent(GMimePart* part, const QString& folder, CEngineAttachment& attachment, QString& reason)
{
    GMimeStream* source = nullptr;
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    GObjectRef<GMimeStream> decoded(NewDecodedStream(part, source, encoding));
    if (!decoded.p)
        return true;
    CAttachmentSink sink(folder);
    const gint64 encodedLength = g_mime_stream_length(source);
    if (encodedLength > 0)
        sink.Reserve(static_cast<uint64_t>(encoding == GMIME_CONTENT_ENCODING_BASE64 ? encodedLength / 4 * 3 + 3
                                                                                      : encodedLength));
    char piece[64 * 1024];
    ssize_t got = 0;
    while ((got = g_mime_stream_read(decoded.p, piece, sizeof piece)) > 0)
        if (!sink.Append(piece, static_cast<size_t>(got), reason))
            return false;
    if (got < 0) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    g_mime_stream_reset(source);
    sink.MoveTo(attachment);
    return true;
}

// An attached message's bytes as its part writes them, into a work file in
// folder; kept there when they pass the memory limit, else brought into the
// attachment's memory as they always were. Without a work folder they are
// made in memory. False, with reason, when the work file fails.
bool SerialiseMessage(GMimeMessage* message, const QString& folder, CEngineAttachment& attachment, QString& reason)
{
    auto file = std::make_shared<CAttachmentFile>();
    QString noFile;
    if (!file->Create(folder, noFile)) {
        attachment.data = ObjectBytes(GMIME_OBJECT(message));
        return true;
    }
    bool written = false;
    {
        // Not through GMime's file stream, whose flush would also sync the
        // work file to disk once per attached message: a file that is gone
        // with the item needs no sync. The descriptor stays the file's.
        GOwned<GMimeStream> out = NewFdWriteStreamOn(file->Descriptor());
        written = out && g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, out.get()) != -1
               && g_mime_stream_flush(out.get()) == 0;
    }
    if (!written || !file->AdoptWrittenSize(reason)) {
        reason = QStringLiteral("Unable to write an attached message to its work file");
        return false;
    }
    if (file->Size() > AttachmentMemoryLimit()) {
        attachment.file = std::move(file);
        return true;
    }
    if (!file->ReadAll(attachment.data)) {
        reason = QStringLiteral("Unable to read an attached message back from its work file");
        return false;
    }
    return true;
}

// A charset in which every ASCII byte stands for itself: US-ASCII, the
// ISO 8859 sets and the Windows code pages 1250 to 1258.
bool KeepsAscii(const char* charset)
{
    const auto digitsFrom = [charset](size_t at, size_t most) {
        size_t n = 0;
        while (g_ascii_isdigit(charset[at + n]))
            ++n;
        return n >= 1 && n <= most && charset[at + n] == '\0';
    };
    return g_ascii_strcasecmp(charset, "us-ascii") == 0
        || (g_ascii_strncasecmp(charset, "iso-8859-", 9) == 0 && digitsFrom(9, 2))
        || (g_ascii_strncasecmp(charset, "windows-125", 11) == 0 && digitsFrom(11, 1));
}

// The text of a text part, as g_mime_text_part_get_text gives it: its
// content decoded, converted from its charset to UTF-8, up to the first NUL.
// Content that says it is UTF-8 and is so throughout (no NUL, for glib's
// check), or is plain ASCII in a charset that keeps ASCII as it is, is taken
// as it is: the conversion would give it back byte for byte, through a copy
// of every character. Anything else goes the library's way.
QString PartText(GMimeTextPart* part)
{
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    const bool utf8 = charset && g_ascii_strcasecmp(charset, "utf-8") == 0;
    const bool ascii = charset && !utf8 && KeepsAscii(charset);
    if (utf8 || ascii) {
        GMimeStream* source = nullptr;
        GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
        GObjectRef<GMimeStream> decoded(NewDecodedStream(GMIME_PART(part), source, encoding));
        if (!decoded.p)
            return {};
        QByteArray bytes;
        const gint64 encodedLength = g_mime_stream_length(source);
        if (encodedLength > 0)
            bytes.reserve(static_cast<qsizetype>(std::min<uint64_t>(encodedLength, AttachmentMemoryLimit())));
        char piece[16 * 1024];
        ssize_t got = 0;
        while ((got = g_mime_stream_read(decoded.p, piece, sizeof piece)) > 0)
            bytes.append(piece, static_cast<qsizetype>(got));
        g_mime_stream_reset(source);
        const bool whole = got == 0 && bytes.size() < std::numeric_limits<gssize>::max();
        if (whole && g_utf8_validate(bytes.constData(), static_cast<gssize>(bytes.size()), nullptr)
            && (utf8 || std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (c & 0x80) == 0; })))
            return QString::fromUtf8(bytes);
    }
    return TakeString(g_mime_text_part_get_text(part));
}

QString MimeType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type ? TakeString(g_mime_content_type_get_mime_type(type)).toLower() : QStringLiteral("text/plain");
}

enum class LoadResult { Loaded, NotAMessage, Failed };

// nesting: how many messages hold the item, 0 for the item itself.
LoadResult LoadItemFromBytes(const QByteArray& eml, const QString& folder, bool headerTexts, CEngineItem& item,
                             QString& reason, int nesting = 0);
LoadResult LoadItemFromWorkFile(const CAttachmentFile& file, const QString& folder, bool headerTexts,
                                CEngineItem& item, QString& reason, int nesting);

class CPartCollector
{
public:
    CPartCollector(CEngineItem& item, const QString& folder, bool headerTexts, int nesting)
        : m_item(item), m_folder(folder), m_bHeaderTexts(headerTexts), m_nesting(nesting)
    {
    }

    void Walk(GMimeObject* object, int depth)
    {
        // A crafted message nests without end; real ones stay shallow.
        if (!object || depth > 64 || m_failed)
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

    // An attachment could not be read or kept whole: the item is not whole.
    bool Failed(QString& reason) const
    {
        if (m_failed)
            reason = m_reason;
        return m_failed;
    }

private:
    void AddEmbedded(GMimeObject* object)
    {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        CEngineAttachment attachment;
        attachment.mimeType = kMessagePartType;
        attachment.name = QString::fromUtf8(g_mime_object_get_content_disposition_parameter(object, "filename"));
        if (message) {
            if (!SerialiseMessage(message, m_folder, attachment, m_reason)) {
                m_failed = true;
                return;
            }
            // Past the depth the writers keep, an attached message stays the
            // file it is: loading it would cost every level below it again.
            if (m_nesting >= kMaxEmbeddingDepth) {
                if (attachment.name.isEmpty())
                    attachment.name = QString::fromUtf8(g_mime_message_get_subject(message));
                m_item.attachments.append(attachment);
                return;
            }
            auto embedded = std::make_shared<CEngineItem>();
            QString reason;
            const int nesting = m_nesting + 1;
            const LoadResult loaded
                = attachment.file
                      ? LoadItemFromWorkFile(*attachment.file, m_folder, m_bHeaderTexts, *embedded, reason, nesting)
                      : LoadItemFromBytes(attachment.data, m_folder, m_bHeaderTexts, *embedded, reason, nesting);
            if (loaded == LoadResult::Failed) {
                m_failed = true;
                m_reason = reason;
                return;
            }
            if (loaded == LoadResult::Loaded)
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
            m_item.textBody = PartText(GMIME_TEXT_PART(object));
            m_bHaveText = true;
            return;
        }
        if (!attached && GMIME_IS_TEXT_PART(object) && type == QLatin1String("text/html") && !m_bHaveHtml) {
            m_item.htmlBody = PartText(GMIME_TEXT_PART(object));
            m_bHaveHtml = true;
            return;
        }
        CEngineAttachment attachment;
        attachment.name = name;
        attachment.mimeType = type;
        attachment.contentId = QString::fromUtf8(g_mime_object_get_content_id(object));
        if (!DecodeContent(part, m_folder, attachment, m_reason)) {
            m_failed = true;
            return;
        }
        m_item.attachments.append(attachment);
    }

    CEngineItem& m_item;
    QString m_folder;
    bool m_bHeaderTexts;
    int m_nesting;
    bool m_bHaveText = false;
    bool m_bHaveHtml = false;
    bool m_failed = false;
    QString m_reason;
};

uint64_t g_attachmentMemoryLimit = uint64_t(8) << 20;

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
// decoded; big ones go to work files in folder. The display texts of the
// address fields are made only with headerTexts. The options are those
// ParserOptionsFor gives for the stream's bytes.
LoadResult LoadItemFromStream(GMimeStream* stream, GMimeParserOptions* options, const QString& folder,
                              bool headerTexts, CEngineItem& item, QString& reason, int nesting = 0)
{
    reason = QStringLiteral("The message file is damaged");
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, options));
    if (!message.p || !g_mime_message_get_mime_part(message.p))
        return LoadResult::NotAMessage;
    item.subject = MessageSubject(message.p);
    const GObjectRef<InternetAddressList> from(NewFieldAddresses(message.p, GMIME_ADDRESS_TYPE_FROM));
    const GObjectRef<InternetAddressList> to(NewFieldAddresses(message.p, GMIME_ADDRESS_TYPE_TO));
    const GObjectRef<InternetAddressList> cc(NewFieldAddresses(message.p, GMIME_ADDRESS_TYPE_CC));
    const GObjectRef<InternetAddressList> bcc(NewFieldAddresses(message.p, GMIME_ADDRESS_TYPE_BCC));
    if (headerTexts) {
        item.from = AddressListText(from.p);
        item.to = AddressListText(to.p);
        item.cc = AddressListText(cc.p);
        item.bcc = AddressListText(bcc.p);
    }
    item.fromParsed = NamesSomeone(from.p);
    if (from.p && internet_address_list_length(from.p) > 0) {
        InternetAddress* first = internet_address_list_get_address(from.p, 0);
        item.fromName = QString::fromUtf8(internet_address_get_name(first));
        if (INTERNET_ADDRESS_IS_MAILBOX(first))
            item.fromAddress = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
    }
    AddRecipients(to.p, RecipientType::To, item.recipients);
    AddRecipients(cc.p, RecipientType::Cc, item.recipients);
    AddRecipients(bcc.p, RecipientType::Bcc, item.recipients);
    DropRepeatedNames(item.recipients);
    item.dateText = QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(message.p), "Date")).trimmed();
    if (GDateTime* date = g_mime_message_get_date(message.p))
        item.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
    item.messageId = QString::fromUtf8(g_mime_message_get_message_id(message.p));
    CPartCollector collector(item, folder, headerTexts, nesting);
    collector.Walk(g_mime_message_get_mime_part(message.p), 0);
    if (collector.Failed(reason))
        return LoadResult::Failed;
    reason.clear();
    return LoadResult::Loaded;
}

// The bytes read() gives up to and with the first empty line (CR LF CR LF;
// with lfEnds also LF LF), all of them when there is none or when they pass
// maxBytes: what the header block is read from. read(piece, size) answers
// how many bytes it gave, 0 at the end.
template <typename Read>
void ReadHeaderBytes(Read read, bool lfEnds, qsizetype maxBytes, QByteArray& bytes)
{
    bytes.clear();
    char piece[64 * 1024];
    for (;;) {
        const uint64_t got = read(piece, sizeof piece);
        if (got == 0)
            return;
        const qsizetype searchFrom = std::max<qsizetype>(0, bytes.size() - 3);
        bytes.append(piece, static_cast<qsizetype>(got));
        qsizetype end = bytes.indexOf("\r\n\r\n", searchFrom);
        if (end >= 0)
            end += 4;
        const qsizetype lfEnd = lfEnds ? bytes.indexOf("\n\n", searchFrom) : -1;
        if (lfEnd >= 0 && (end < 0 || lfEnd + 2 < end))
            end = lfEnd + 2;
        if (end >= 0) {
            bytes.truncate(end);
            return;
        }
        if (bytes.size() >= maxBytes)
            return;
    }
}

// The file's bytes up to and with its first empty line (CR LF CR LF), all of
// them when there is none: what the header block is read from.
bool ReadThroughHeaders(CBinaryFile& file, QByteArray& bytes)
{
    if (!file.Seek(0))
        return false;
    ReadHeaderBytes([&file](char* piece, size_t size) { return file.Read(piece, size); }, false,
                    std::numeric_limits<qsizetype>::max(), bytes);
    return true;
}

QString WorkFolderOr(const QString& folder)
{
    return folder.isEmpty() ? GetUserTempFolder() : folder;
}

// Parsed from the bytes where they are; a stream of its own would copy
// them. The stream never owns them and never outlives this call.
LoadResult LoadItemFromMemory(const QByteArray& eml, const QString& folder, bool headerTexts, CEngineItem& item,
                              QString& reason, int nesting = 0)
{
    GByteArray view{reinterpret_cast<guint8*>(const_cast<char*>(eml.constData())), static_cast<guint>(eml.size())};
    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(&view));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.p), FALSE);
    return LoadItemFromStream(stream.p, ParserOptionsFor(eml), folder, headerTexts, item, reason, nesting);
}

LoadResult LoadItemFromBytes(const QByteArray& eml, const QString& folder, bool headerTexts, CEngineItem& item,
                             QString& reason, int nesting)
{
    InitGMime();
    reason = QStringLiteral("The message file is damaged");
    if (eml.isEmpty())
        return LoadResult::NotAMessage;
    const LoadResult loaded = LoadItemFromMemory(eml, folder, headerTexts, item, reason, nesting);
    if (loaded == LoadResult::Loaded)
        item.eml = eml;
    return loaded;
}

// An EML file no bigger than an attachment kept in memory, read in one go
// and parsed there: the file stream would read it in small pieces, with a
// seek before each and again for every part decoded. Its eml is its header
// block, as when the file is read by parts.
bool LoadSmallEmlFile(CBinaryFile& file, uint64_t length, const QString& folder, bool headerTexts, CEngineItem& item,
                      QString& reason)
{
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!file.ReadExact(bytes.data(), length)) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    if (LoadItemFromMemory(bytes, folder, headerTexts, item, reason) != LoadResult::Loaded)
        return false;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    item.eml = end < 0 ? bytes : bytes.left(end + 4);
    return true;
}

// An attached message held in a work file, read from there as the parts are
// decoded; its eml is its header block, as for an EML file read by parts.
LoadResult LoadItemFromWorkFile(const CAttachmentFile& file, const QString& folder, bool headerTexts,
                                CEngineItem& item, QString& reason, int nesting)
{
    // The stream starts where the descriptor it is given stands.
    const int fd = lseek(file.Descriptor(), 0, SEEK_SET) == 0 ? dup(file.Descriptor()) : -1;
    if (fd < 0) {
        reason = QStringLiteral("Unable to read an attached message back from its work file");
        return LoadResult::Failed;
    }
    LoadResult loaded = LoadResult::NotAMessage;
    {
        GObjectRef<GMimeStream> stream(g_mime_stream_fs_new(fd));
        loaded = LoadItemFromStream(stream.p, ParserOptionsForFile(fd), folder, headerTexts, item, reason, nesting);
    }
    if (loaded != LoadResult::Loaded)
        return loaded;
    uint64_t at = 0;
    ReadHeaderBytes(
        [&file, &at](char* piece, size_t size) -> uint64_t {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, file.Size() - at));
            if (n == 0 || !file.ReadAt(at, piece, n))
                return 0;
            at += n;
            return n;
        },
        true, kMaxAttachedHeaderBytes, item.eml);
    return LoadResult::Loaded;
}

} // namespace

void SetAttachmentMemoryLimit(uint64_t bytes)
{
    g_attachmentMemoryLimit = bytes;
}

uint64_t AttachmentMemoryLimit()
{
    return g_attachmentMemoryLimit;
}

bool LoadItemFromEml(const QByteArray& eml, CEngineItem& item, QString& reason)
{
    return LoadItemFromBytes(eml, WorkFolderOr(QString()), true, item, reason) == LoadResult::Loaded;
}

bool LoadItemFromEmlFile(const QString& path, bool wholeEml, CEngineItem& item, QString& reason, bool headerTexts)
{
    CBinaryFile file;
    // Its size asked once, as it is opened: each asking is a look at the file.
    uint64_t length = 0;
    if (!file.OpenReadWithLength(path, length)) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    if (length > kMaxInputFile) {
        reason = QStringLiteral("The message file is larger than 2 GB, the most the conversion engine reads");
        return false;
    }
    // Big attachments wait beside the EML, on the same disk.
    const QString folder = WorkFolderOr(QFileInfo(path).absolutePath());
    if (wholeEml) {
        QByteArray eml(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (!file.ReadExact(eml.data(), length)) {
            reason = QStringLiteral("The message file cannot be read");
            return false;
        }
        return LoadItemFromBytes(eml, folder, headerTexts, item, reason) == LoadResult::Loaded;
    }
    InitGMime();
    reason = QStringLiteral("The message file is damaged");
    if (length == 0)
        return false;
    if (length <= AttachmentMemoryLimit())
        return LoadSmallEmlFile(file, length, folder, headerTexts, item, reason);
    const int fd = dup(file.GetDescriptor());
    if (fd < 0) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    {
        // Read from the file as the parts are decoded: the item is not held
        // whole a second time beside its attachments.
        GObjectRef<GMimeStream> stream(g_mime_stream_fs_new(fd));
        if (LoadItemFromStream(stream.p, ParserOptionsForFile(fd), folder, headerTexts, item, reason)
            != LoadResult::Loaded)
            return false;
    }
    if (!ReadThroughHeaders(file, item.eml)) {
        reason = QStringLiteral("The message file cannot be read");
        return false;
    }
    return true;
}

bool LoadAttachmentsIntoMemory(CEngineItem& item, QString& reason)
{
    for (CEngineAttachment& attachment : item.attachments) {
        if (!attachment.file)
            continue;
        if (!attachment.file->ReadAll(attachment.data)) {
            reason = QStringLiteral("Unable to read an attachment back from its work file");
            return false;
        }
        attachment.file.reset();
    }
    return true;
}

bool AddItemInfo(const QByteArray& info, const QByteArray& dump, CEngineItem& item, QString& reason)
{
    CItemInfoFile parsed;
    return ParseItemInfoFile(info, parsed, reason) && AddItemInfo(std::move(parsed), dump, item, reason);
}

bool AddItemInfo(CItemInfoFile info, const QByteArray& dump, CEngineItem& item, QString& reason)
{
    item.info = std::move(info);
    item.hasInfo = true;
    // The subject as the store holds it: a MIME parser may not give back
    // every word of the composed message's header.
    if (!item.info.subject.isEmpty())
        item.subject = item.info.subject;
    if (!item.info.recipients.isEmpty())
        TakeStoreRecipients(item);
    if (!item.info.attached.isEmpty())
        TakeAttachedRecipients(item);
    if (!WithinRecipientLimits(item, reason))
        return false;
    // The typed text gives its dates as FILETIME numbers; every output shows
    // them as the date text the EML route writes.
    item.info.itemText = ConvertItemDates(item.info.itemText);
    return ParsePropertyDump(dump, item.properties, reason);
}

QString CEngineItem::StoreSenderText() const
{
    // The properties the composer made the sender of, the code page of its
    // 8-bit texts with them; none other of the dump.
    static constexpr uint16_t kSenderIds[] = {PR_SENDER_NAME, PR_SENDER_EMAIL_ADDRESS, PR_TRANSPORT_MESSAGE_HEADERS,
                                              kPropMessageCodePage};
    CPropertyList props;
    for (const CDumpProperty& property : properties)
        if (!property.named && std::find(std::begin(kSenderIds), std::end(kSenderIds), property.id) != std::end(kSenderIds))
            props.AddValue(property.id, property.type, reinterpret_cast<const uint8_t*>(property.value.constData()),
                           static_cast<uint32_t>(property.value.size()));
    return SenderText(props, props.GetString(PR_TRANSPORT_MESSAGE_HEADERS, false));
}

bool CEngineItem::RecipientsFromStore(RecipientType type) const
{
    return std::any_of(info.recipients.cbegin(), info.recipients.cend(), [type](const CInfoRecipient& row) {
        return row.type == static_cast<int>(type);
    });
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
    uint64_t length = 0;
    if (!file.OpenReadWithLength(path, length))
        return false;
    if (length > kMaxInputFile)
        return false;
    bytes.resize(static_cast<qsizetype>(length));
    return file.ReadExact(bytes.data(), length);
}
