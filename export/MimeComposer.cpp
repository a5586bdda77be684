#include "export/MimeComposer.h"

#include "export/FdStream.h"
#include "export/GMimeSupport.h"
#include "export/MimeHeaderText.h"
#include "platform/BinaryFile.h"
#include "platform/CodePageText.h"
#include "platform/FileTime.h"
#include "platform/WorkFolders.h"
#include "platform/WorkStop.h"
#include "store/ComposeInput.h"
#include "store/PropertyList.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#if __has_include("platform/RtfReader.h")
#include "platform/RtfReader.h"
#define OST_HAVE_RTF_READER 1
#endif
#include <unistd.h>

namespace {

// A <meta> charset, when there is one, stands near the top of the page.
constexpr qsizetype kMetaScanLimit = 4096;
const QByteArray kFallbackHtmlCharset = QByteArrayLiteral("windows-1252");

QByteArray ReadFileBytes(const QString& path, bool& ok)
{
    ok = false;
    CBinaryFile file;
    if (path.isEmpty() || !file.OpenRead(path))
        return {};
    const uint64_t size = file.GetLength();
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    ok = file.ReadExact(bytes.data(), size);
    return ok ? bytes : QByteArray();
}

QString Utf16Text(const QByteArray& bytes)
{
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    const qsizetype zero = text.indexOf(QChar(0));
    return zero >= 0 ? text.left(zero) : text;
}

// Lines end in LF inside the message; it is written with CR LF. A CR LF in
// the content would otherwise reach the quoted-printable encoder as a CR of
// its own.
QByteArray UnixLineEnds(const QByteArray& bytes)
{
    // One pass: QByteArray::replace searches for the pair anew from every
    // match, several times the cost on a body of many lines.
    const char* from = bytes.constData();
    const char* const end = from + bytes.size();
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', bytes.size()));
    if (!cr)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    while (cr) {
        const bool pair = cr + 1 < end && cr[1] == '\n';
        out.append(from, (pair ? cr : cr + 1) - from);
        from = cr + 1;
        cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(end - from)));
    }
    out.append(from, end - from);
    return out;
}

// The charset the header block's own Content-Type names; what its 8-bit
// plain body was probably written in when the item does not say.
QByteArray HeaderBlockCharset(const QByteArray& block)
{
    static const QRegularExpression pattern(
        QStringLiteral("^content-type:[^\\n]*(?:\\n[ \\t][^\\n]*)*?charset\\s*=\\s*\"?([A-Za-z0-9_.:+-]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(block));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray MetaCharset(const QByteArray& html)
{
    static const QRegularExpression pattern(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([A-Za-z0-9_.:+-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(html.left(kMetaScanLimit)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

bool FitsCharset(const QByteArray& bytes, const QByteArray& charset)
{
    QString text;
    bool clean = false;
    return !charset.isEmpty() && DecodeCharset(bytes, charset, text, &clean) && clean;
}

// The HTML body's bytes stay as they are, declared in the charset they are
// in: the item's Internet code page when they fit it, else their own
// <meta> charset, else Windows-1252 (which every byte fits).
QByteArray HtmlCharset(const QByteArray& html, uint32_t internetCodePage)
{
    const QByteArray declared = CharsetFromCodePage(internetCodePage);
    if (FitsCharset(html, declared))
        return declared;
    const QByteArray meta = MetaCharset(html);
    if (IsKnownCharset(meta) && FitsCharset(html, meta))
        return meta;
    return kFallbackHtmlCharset;
}

GOwned<GMimeObject> MakeTextPart(const char* subtype, const QByteArray& bytes, const QByteArray& charset)
{
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    GOwned<GMimeObject> owned(GMIME_OBJECT(part));
    const QByteArray content = UnixLineEnds(bytes);
    GOwned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(content.constData(), static_cast<size_t>(content.size())));
    GOwned<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), wrapper.get());
    g_mime_object_set_content_type_parameter(owned.get(), "charset", charset.constData());
    const std::optional<GMimeContentEncoding> known = SevenBitEncodingOf(content);
    g_mime_part_set_content_encoding(GMIME_PART(part), known ? *known
                                                             : g_mime_part_get_best_content_encoding(
                                                                   GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
    return owned;
}

GOwned<GMimeObject> MakePlainPart(const QString& text)
{
    return MakeTextPart("plain", text.toUtf8(), QByteArrayLiteral("utf-8"));
}

// Mail RTF mostly wraps what the sender wrote: the HTML goes out as HTML,
// anything else as the text an RTF viewer shows.
GOwned<GMimeObject> MakeRtfPart(const QByteArray& rtf)
{
#ifndef OST_HAVE_RTF_READER
    Q_UNUSED(rtf);
    return MakePlainPart(QString());
#else
    const CRtfContent content = ReadRtf(rtf);
    switch (content.kind) {
    case CRtfContent::Kind::Html:
        return MakeTextPart("html", content.html.toUtf8(), QByteArrayLiteral("utf-8"));
    case CRtfContent::Kind::Text:
        return MakePlainPart(content.text);
    case CRtfContent::Kind::Rich:
        break;
    }
    return MakePlainPart(content.drawnText);
#endif
}

GOwned<GMimeObject> MakeBodyPart(const CComposeBody& body, const CComposeInput& input)
{
    bool ok = body.inMemory;
    const QByteArray bytes = body.kind == CBodyKind::Placeholder || body.inMemory ? body.bytes
                                                                                   : ReadFileBytes(body.path, ok);
    if (body.kind != CBodyKind::Placeholder && !ok)
        return MakePlainPart(QString());
    switch (body.kind) {
    case CBodyKind::Html:
        if (body.utf16)
            return MakeTextPart("html", Utf16Text(bytes).toUtf8(), QByteArrayLiteral("utf-8"));
        return MakeTextPart("html", bytes, HtmlCharset(bytes, input.m_nInternetCodePage));
    case CBodyKind::Rtf:
        return MakeRtfPart(bytes);
    case CBodyKind::Text:
        if (body.utf16)
            return MakePlainPart(Utf16Text(bytes));
        return MakePlainPart(CPropertyList::DecodeString8(bytes, input.m_nCodePage, HeaderBlockCharset(input.m_headerBlock)));
    case CBodyKind::Placeholder:
        break;
    }
    return MakePlainPart(kPlaceholderBody);
}

// The transport headers end at their first empty line; a block without one
// gets it, so the parser sees headers and no body.
QByteArray HeaderSection(const QByteArray& block)
{
    QByteArray bytes = block;
    qsizetype end = bytes.indexOf("\r\n\r\n");
    const qsizetype lfEnd = bytes.indexOf("\n\n");
    if (end < 0 || (lfEnd >= 0 && lfEnd < end))
        end = lfEnd;
    if (end >= 0)
        bytes.truncate(end);
    while (bytes.startsWith("\r\n") || bytes.startsWith('\n'))
        bytes.remove(0, bytes.startsWith('\r') ? 2 : 1);
    return bytes + "\r\n\r\n";
}

// The item's transport headers as the message's own, minus every Content-*
// field: the body and attachments we add make their own. Without them the
// message is fresh, and made without the empty header slots GMime would
// give it: each is an object made and freed, and none is ever written.
GOwned<GMimeMessage> MessageFromHeaderBlock(const QByteArray& block, bool& fresh)
{
    GOwned<GMimeMessage> message;
    if (!block.trimmed().isEmpty())
        message = ParseMessageBytes(HeaderSection(block));
    fresh = !message;
    if (!message)
        return GOwned<GMimeMessage>(g_mime_message_new(FALSE));
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    for (int i = g_mime_header_list_get_count(headers) - 1; i >= 0; --i) {
        const char* name = g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i));
        if (name && g_ascii_strncasecmp(name, "Content-", 8) == 0)
            g_mime_header_list_remove_at(headers, i);
    }
    return message;
}

void SetFrom(GMimeMessage* message, const QString& from)
{
    // The block's own From stays as it came, X.500 paths included; an empty
    // one gives way to the sender.
    const char* own = g_mime_object_get_header(GMIME_OBJECT(message), "From");
    if (own && !QByteArray(own).trimmed().isEmpty())
        return;
    if (own)
        g_mime_object_remove_header(GMIME_OBJECT(message), "From");
    if (InternetAddress* address = AddressFromEntry(from)) {
        internet_address_list_add(g_mime_message_get_from(message), address);
        g_object_unref(address);
    }
}

void SetSubject(GMimeMessage* message, const CComposeBody& body, const QString& subject)
{
    const char* current = g_mime_message_get_subject(message);
    // An 8-bit plain body keeps the block's subject; every other body takes
    // the store's, which is the subject as the item holds it.
    const bool keepBlockSubject = body.kind == CBodyKind::Text && !body.utf16 && current && *current;
    if (keepBlockSubject || (subject.isEmpty() && current && *current))
        return;
    g_mime_message_set_subject(message, subject.toUtf8().constData(), "utf-8");
}

// glib makes the local zone anew on every call while TZ is unset, reading
// the system's zone files each time; it is kept while TZ stays the same.
// Each composing thread keeps its own, so that none waits for another.
GTimeZone* LocalZone()
{
    struct CachedZone
    {
        GTimeZone* zone = nullptr;
        std::string tz;
        ~CachedZone()
        {
            if (zone)
                g_time_zone_unref(zone);
        }
    };
    thread_local CachedZone cached;
    const char* tz = std::getenv("TZ");
    const std::string current = tz ? std::string("=") + tz : std::string();
    if (!cached.zone || current != cached.tz) {
        if (cached.zone)
            g_time_zone_unref(cached.zone);
        cached.zone = g_time_zone_new_local();
        cached.tz = current;
    }
    return cached.zone;
}

// The delivery time to the second, with the UTC offset in force at that
// date; an item without one keeps the block's Date.
void SetDate(GMimeMessage* message, const CComposeInput& input)
{
    const uint64_t fileTime = input.m_itemInfo.m_deliveryTime;
    if (fileTime == 0 || input.m_strDeliveryTime.isEmpty())
        return;
    const int64_t seconds = static_cast<int64_t>(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
    const QByteArray date = MimeDateText(seconds, LocalZone());
    if (!date.isEmpty())
        g_mime_object_set_header(GMIME_OBJECT(message), "Date", date.constData(), nullptr);
}

void SetFileName(GMimeObject* part, const QString& fileName)
{
    const QByteArray name = ParameterSafeText(fileName).toUtf8();
    g_mime_object_set_disposition(part, GMIME_DISPOSITION_ATTACHMENT);
    if (name.isEmpty())
        return;
    g_mime_object_set_content_disposition_parameter(part, "filename", name.constData());
    g_mime_object_set_content_type_parameter(part, "name", name.constData());
}

GOwned<GMimeObject> MakeMessageAttachment(const QString& dataPath)
{
    GOwned<GMimeMessage> inner = LoadMessageFile(dataPath);
    if (!inner)
        return {};
    GOwned<GMimeObject> part(GMIME_OBJECT(g_mime_message_part_new_with_message("rfc822", inner.get())));
    // Its copied transport headers may hold 8-bit bytes, which a part
    // declared 7-bit (the default) must not carry.
    const QByteArray bytes = FormatMimeObject(GMIME_OBJECT(inner.get()));
    if (std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
        g_mime_object_set_header(part.get(), "Content-Transfer-Encoding", "8bit", nullptr);
    return part;
}

// The data's stream: the held bytes, else the data file.
GOwned<GMimeStream> AttachmentStream(const QString& dataPath, const QByteArray& held)
{
    if (dataPath.isEmpty())
        return GOwned<GMimeStream>(g_mime_stream_mem_new_with_buffer(held.constData(), static_cast<size_t>(held.size())));
    CBinaryFile file;
    if (!file.OpenRead(dataPath))
        return {};
    return NewFdReadStream(dup(file.GetDescriptor()));
}

GOwned<GMimeObject> MakeFileAttachment(const QString& dataPath, const QByteArray& held, const QByteArray& mimeType)
{
    GOwned<GMimeStream> stream = AttachmentStream(dataPath, held);
    if (!stream)
        return {};
    GOwned<GMimeContentType> type(g_mime_content_type_parse(nullptr, mimeType.constData()));
    GMimePart* part = g_mime_part_new_with_type(g_mime_content_type_get_media_type(type.get()),
                                                g_mime_content_type_get_media_subtype(type.get()));
    GOwned<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return GOwned<GMimeObject>(GMIME_OBJECT(part));
}

// One attachment, its headers on the part just made; null when its data
// cannot be read, and then it is left out without touching the others.
GOwned<GMimeObject> MakeAttachmentPart(const CAttachmentLists& attachments, qsizetype i)
{
    const QString& name = attachments.fileNames[i];
    GOwned<GMimeObject> part = attachments.embedded[static_cast<size_t>(i)]
                                   ? MakeMessageAttachment(attachments.dataPaths[i])
                                   : MakeFileAttachment(attachments.dataPaths[i], attachments.heldData[i],
                                                        AttachmentMimeType(attachments.mimeTypes[i], name));
    if (!part)
        return {};
    SetFileName(part.get(), name);
    const QString& contentId = attachments.contentIds[i];
    const QByteArray id = ContentIdValue(contentId.isEmpty() ? name : contentId);
    if (!id.isEmpty())
        g_mime_object_set_content_id(part.get(), id.constData());
    return part;
}

} // namespace

QString CMimeComposer::ComposeEml(const QString& folder, const CComposeBody& body, const CAttachmentLists& attachments,
                                  const CComposeInput& input, QString& reason, bool addRecipients,
                                  const QString& target)
{
    // A big body or attached message takes long to become its part: a
    // message no longer wanted (CWorkStop) is not built.
    if (CWorkStop::Requested())
        return {};
    EnsureGMime();
    bool fresh = false;
    GOwned<GMimeMessage> message = MessageFromHeaderBlock(input.m_headerBlock, fresh);
    if (fresh) {
        // The order GMime's empty slots would give them.
        SetDate(message.get(), input);
        SetFrom(message.get(), input.m_strFrom);
        SetSubject(message.get(), body, input.m_strSubject);
    } else {
        SetFrom(message.get(), input.m_strFrom);
        SetSubject(message.get(), body, input.m_strSubject);
        SetDate(message.get(), input);
    }
    if (!g_mime_object_get_header(GMIME_OBJECT(message.get()), "MIME-Version"))
        g_mime_object_set_header(GMIME_OBJECT(message.get()), "MIME-Version", "1.0", nullptr);

    GOwned<GMimeObject> bodyPart = MakeBodyPart(body, input);
    if (attachments.Count() == 0) {
        g_mime_message_set_mime_part(message.get(), bodyPart.get());
    } else {
        GOwned<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), bodyPart.get());
        for (qsizetype i = 0; i < attachments.Count(); ++i) {
            // An attached message is read and written again in memory.
            if (CWorkStop::Requested())
                return {};
            if (GOwned<GMimeObject> part = MakeAttachmentPart(attachments, i))
                g_mime_multipart_add(mixed.get(), part.get());
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    if (addRecipients)
        AddMissingRecipients(message.get(), input.m_strTo, input.m_strCc, input.m_strBcc);

    const QString path = target.isEmpty() ? folder + MakeGuidTempName() + QStringLiteral(".mht") : target;
    if (!WriteMimeFile(GMIME_OBJECT(message.get()), path, reason, !target.isEmpty()))
        return {};
    return path;
}
