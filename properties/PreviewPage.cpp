#include "properties/PreviewPage.h"

#include "platform/AnsiText.h"
#include "platform/BinaryFile.h"
#include "platform/CodePageText.h"
#include "platform/ShownText.h"
#include "properties/MimeParsing.h"
#include "properties/PreviewText.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace {

constexpr qsizetype kMetaSniffBytes = 4096;
constexpr qint64 kMaxMailBytes = qint64(1) << 31;

constexpr qsizetype kDecodePiece = 64 * 1024;
// A page of text shows no more characters than this, however much of the
// body part comes after them (a character takes at most four bytes in any
// charset a mail uses).
constexpr qsizetype kPageTextBytes = 4 * (std::max(CPreviewPage::kMaxHtmlLength, kShownPageLength) + 1);

// The part's decoded content, no more than maxBytes of it: the rest is never
// decoded. cut tells whether there was more.
QByteArray PartContent(GMimePart* part, qsizetype maxBytes = std::numeric_limits<qsizetype>::max(),
                       bool* cut = nullptr)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!raw)
        return {};
    // As the wrapper writes its content out: from its start, through the
    // decoder of its transfer encoding.
    g_mime_stream_reset(raw);
    const GOwned<GMimeStream> decoded(g_mime_stream_filter_new(raw));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
        || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        const GOwned<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter.get());
    }
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        const qsizetype at = bytes.size();
        bytes.resize(at + kDecodePiece);
        const ssize_t read = g_mime_stream_read(decoded.get(), bytes.data() + at, static_cast<size_t>(kDecodePiece));
        bytes.resize(at + std::max<ssize_t>(read, 0));
        if (read <= 0)
            break;
    }
    g_mime_stream_reset(raw);
    if (cut)
        *cut = bytes.size() > maxBytes;
    if (bytes.size() > maxBytes)
        bytes.truncate(maxBytes);
    return bytes;
}

bool IsAttachment(GMimeObject* object)
{
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

QString FileNameOf(GMimeObject* object)
{
    const char* name = nullptr;
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object))
        name = g_mime_content_disposition_get_parameter(disposition, "filename");
    if (!name || !*name)
        name = g_mime_object_get_content_type_parameter(object, "name");
    return name ? QString::fromUtf8(name) : QString();
}

// The leaves of the message's own tree in order; attached messages are
// leaves too, their insides are theirs.
template <typename Visit>
void WalkParts(GMimeObject* object, Visit&& visit, int depth = 0)
{
    // A crafted message may nest multiparts without end.
    if (!object || depth > 64)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            WalkParts(g_mime_multipart_get_part(multipart, i), visit, depth + 1);
        return;
    }
    visit(object);
}

bool FitsIn(const QString& path, qint64 maxBytes)
{
    CBinaryFile file;
    return file.OpenRead(path) && file.GetLength() <= static_cast<uint64_t>(maxBytes);
}

bool ReadFileBytes(const QString& path, qint64 maxBytes, QByteArray& bytes)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    const uint64_t length = file.GetLength();
    if (length > static_cast<uint64_t>(maxBytes))
        return false;
    bytes.resize(static_cast<qsizetype>(length));
    bytes.resize(static_cast<qsizetype>(file.Read(bytes.data(), length)));
    return true;
}

// A composed mail is read from its file, its parts where they lie in it: a
// body or an attachment of many megabytes is neither copied nor decoded
// unless it is wanted. Files larger than maxBytes give nothing.
GOwned<GMimeMessage> LoadMessageUpTo(const QString& path, qint64 maxBytes)
{
    return FitsIn(path, maxBytes) ? LoadMessageFile(path) : GOwned<GMimeMessage>();
}

QByteArray DataUrlImage(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray header = encoded.mid(5, comma - 5).toLower();
    if (!header.startsWith("image/"))
        return {};
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

QByteArray SniffMetaCharset(const QByteArray& bytes)
{
    static const QRegularExpression meta(
        QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:\\-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(bytes.left(kMetaSniffBytes)));
    if (!match.hasMatch())
        return {};
    QByteArray charset = match.captured(1).toLatin1().toLower();
    // A page that reached us as 8-bit bytes cannot be UTF-16, whatever it says.
    if (charset.startsWith("utf-16") || charset.startsWith("unicode"))
        charset = "utf-8";
    return charset;
}

// HTML's own blanks: where a line of its text may break.
bool IsHtmlBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// Whether the tag between < and > leaves the word around it whole: an
// inline element ("a<b>b</b>c" is one word); any other tag ends the word.
bool ContinuesWord(QStringView tag)
{
    static const QStringList inlineNames = {
        QStringLiteral("a"),    QStringLiteral("abbr"),  QStringLiteral("b"),      QStringLiteral("big"),
        QStringLiteral("cite"), QStringLiteral("code"),  QStringLiteral("em"),     QStringLiteral("font"),
        QStringLiteral("i"),    QStringLiteral("kbd"),   QStringLiteral("s"),      QStringLiteral("small"),
        QStringLiteral("span"), QStringLiteral("strike"), QStringLiteral("strong"), QStringLiteral("sub"),
        QStringLiteral("sup"),  QStringLiteral("tt"),    QStringLiteral("u"),      QStringLiteral("var"),
    };
    qsizetype start = tag.startsWith(QLatin1Char('/')) ? 1 : 0;
    qsizetype end = start;
    while (end < tag.size() && tag.at(end).isLetterOrNumber())
        ++end;
    return inlineNames.contains(tag.mid(start, end - start).toString().toLower());
}

} // namespace

bool IsHtmlShownAsPage(const QString& html)
{
    if (html.size() > CPreviewPage::kMaxHtmlLength)
        return false;
    qsizetype word = 0;
    // The first '>' after the last '<' looked at; the length when none is
    // left (then no '<' further on opens a tag either).
    qsizetype close = -1;
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html.at(i) == QLatin1Char('<')) {
            if (close < i)
                close = html.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0)
                close = html.size();
            if (close < html.size()) {
                if (!ContinuesWord(QStringView(html).mid(i + 1, close - i - 1)))
                    word = 0;
                i = close;
                continue;
            }
        }
        word = IsHtmlBlank(html.at(i)) ? 0 : word + 1;
        if (word > kShownPageLineLength)
            return false;
    }
    return true;
}

QString DecodeCharsetBytes(const QByteArray& bytes, const QByteArray& charset)
{
    if (bytes.isEmpty())
        return {};
    const QByteArray lower = charset.trimmed().toLower();
    if (lower.isEmpty() || lower == "windows-1252" || lower == "cp1252")
        return AnsiToText(bytes);
    QString text;
    if (DecodeCharset(bytes, lower, text))
        return text;
    // Mail spells some charsets in ways only GMime's alias table knows.
    EnsureGMime();
    const char* iconvName = g_mime_charset_iconv_name(lower.constData());
    if (iconvName && DecodeCharset(bytes, iconvName, text))
        return text;
    return AnsiToText(bytes);
}

QString DecodeHtmlBytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return DecodeCharsetBytes(bytes.mid(2), "utf-16le");
    if (bytes.startsWith("\xFE\xFF"))
        return DecodeCharsetBytes(bytes.mid(2), "utf-16be");
    return DecodeCharsetBytes(bytes, SniffMetaCharset(bytes));
}

QByteArray CPreviewPage::Resource(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data"))
        return DataUrlImage(url);
    if (scheme == QLatin1String("cid"))
        return m_resources.value(QStringLiteral("cid:") + url.path().toLower());
    auto found = m_resources.constFind(url.toString());
    if (found != m_resources.constEnd())
        return *found;
    if (url.isRelative() && !m_strBaseLocation.isEmpty()) {
        found = m_resources.constFind(QUrl(m_strBaseLocation).resolved(url).toString());
        if (found != m_resources.constEnd())
            return *found;
    }
    if (url.isRelative() && !url.fileName().isEmpty())
        return m_partsByFileName.value(url.fileName().toLower());
    return {};
}

namespace {

// An attachment's name as the list shows it: a part with a file name and the
// attachment disposition (an attached message among them).
void AppendAttachmentName(GMimeObject* object, QStringList& names)
{
    if (!IsAttachment(object))
        return;
    const QString name = FileNameOf(object);
    if (!name.isEmpty())
        names.append(name);
}

// The page, unless withPage is false; the attachment names when names is given.
CPreviewPage UnpackMessage(GMimeMessage* message, QStringList* names = nullptr, bool withPage = true)
{
    CPreviewPage page;
    if (!message)
        return page;
    GMimePart* html = nullptr;
    GMimePart* text = nullptr;
    WalkParts(g_mime_message_get_mime_part(message), [&](GMimeObject* object) {
        if (names)
            AppendAttachmentName(object, *names);
        if (!withPage || !GMIME_IS_PART(object))
            return;
        GMimePart* part = GMIME_PART(object);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        if (!IsAttachment(object) && type) {
            if (!html && g_mime_content_type_is_type(type, "text", "html"))
                html = part;
            else if (!text && g_mime_content_type_is_type(type, "text", "plain"))
                text = part;
        }
        const char* id = g_mime_object_get_content_id(object);
        const char* location = g_mime_object_get_header(object, "Content-Location");
        QString fileName = FileNameOf(object);
        fileName = fileName.mid(std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1)
                       .toLower();
        const QString locationName =
            location && *location ? QUrl(QString::fromUtf8(location).trimmed()).fileName().toLower() : QString();
        if ((id && *id) || (location && *location) || !fileName.isEmpty()) {
            const QByteArray content = PartContent(part);
            if (id && *id)
                page.m_resources.insert(QStringLiteral("cid:") + QString::fromUtf8(id).toLower(), content);
            if (location && *location)
                page.m_resources.insert(QString::fromUtf8(location).trimmed(), content);
            // The first part of a name keeps it.
            for (const QString& name : {fileName, locationName})
                if (!name.isEmpty() && !page.m_partsByFileName.contains(name))
                    page.m_partsByFileName.insert(name, content);
        }
    });
    GMimePart* chosen = html ? html : text;
    if (!chosen)
        return page;
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(chosen), "charset");
    const QByteArray content = PartContent(chosen, kPageTextBytes, &page.m_bCut);
    page.kind = html ? CPreviewPage::Kind::Html : CPreviewPage::Kind::Text;
    if (charset && *charset)
        page.text = DecodeCharsetBytes(content, charset);
    else
        page.text = html ? DecodeHtmlBytes(content) : DecodeCharsetBytes(content, {});
    if (!html && IsControlOnlyText(page.text))
        page.text.clear();
    if (const char* location = g_mime_object_get_header(GMIME_OBJECT(chosen), "Content-Location"))
        page.m_strBaseLocation = QString::fromUtf8(location).trimmed();
    return page;
}

} // namespace

CPreviewPage UnpackMimePage(const QByteArray& bytes)
{
    return UnpackMessage(ParseMessageBytes(bytes).get());
}

CPreviewPage LoadPreviewFile(const QString& path, qint64 maxBytes)
{
    const QString lower = path.toLower();
    const bool html = lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"));
    if (!html && !lower.endsWith(QLatin1String(".txt")))
        return UnpackMessage(LoadMessageUpTo(path, maxBytes).get());
    QByteArray bytes;
    if (!ReadFileBytes(path, maxBytes, bytes))
        return {};
    CPreviewPage page;
    page.kind = html ? CPreviewPage::Kind::Html : CPreviewPage::Kind::Text;
    page.text = html ? DecodeHtmlBytes(bytes) : AnsiToText(bytes);
    return page;
}

CPreviewPage LoadPreviewMail(const QString& emlPath, QStringList& attachmentNames, bool withPage)
{
    return UnpackMessage(LoadMessageUpTo(emlPath, kMaxMailBytes).get(), &attachmentNames, withPage);
}

void GetEmlAttachmentNames(const QString& emlPath, QStringList& names)
{
    LoadPreviewMail(emlPath, names, false);
}

namespace {

// No file system takes a longer name.
constexpr qsizetype kMaxFileNameBytes = 255;
// An extension longer than this is part of the name.
constexpr qsizetype kMaxExtensionLength = 16;

// A longer name than a file system takes keeps its start and its extension:
// the copy still opens, in the program for its type.
QString FitFileName(const QString& name)
{
    if (QFile::encodeName(name).size() <= kMaxFileNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && name.size() - dot <= kMaxExtensionLength ? name.mid(dot) : QString();
    QString start = TextStart(name, kMaxFileNameBytes - extension.size());
    while (!start.isEmpty() && QFile::encodeName(start + extension).size() > kMaxFileNameBytes)
        start = TextStart(start, start.size() - 1);
    return start + extension;
}

// A name from the mail is outside input: only its last component is used.
QString SafeBaseName(const QString& name)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    base.remove(QChar(0));
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("attachment");
    return FitFileName(base);
}

QByteArray AttachmentBytes(GMimeObject* object)
{
    if (GMIME_IS_PART(object))
        return PartContent(GMIME_PART(object));
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!message)
            return {};
        char* text = g_mime_object_to_string(GMIME_OBJECT(message), nullptr);
        const QByteArray bytes(text);
        g_free(text);
        return bytes;
    }
    return {};
}

} // namespace

QString SaveEmlAttachment(const QString& emlPath, int index, const QString& folder)
{
    if (index < 0 || folder.isEmpty())
        return {};
    const GOwned<GMimeMessage> message = LoadMessageUpTo(emlPath, kMaxMailBytes);
    if (!message)
        return {};
    int seen = 0;
    QString written;
    WalkParts(g_mime_message_get_mime_part(message.get()), [&](GMimeObject* object) {
        if (!written.isEmpty() || !IsAttachment(object))
            return;
        const QString name = FileNameOf(object);
        if (name.isEmpty() || seen++ != index)
            return;
        const QString path = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + SafeBaseName(name);
        const QByteArray content = AttachmentBytes(object);
        CBinaryFile file;
        if (file.CreateExclusive(path) && file.Write(content.constData(), static_cast<uint64_t>(content.size())))
            written = path;
    });
    return written;
}
