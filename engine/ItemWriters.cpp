#include "engine/ItemWriters.h"

#include "engine/HeaderText.h"

#include "export/GMimeSupport.h"
#include "export/MimeHeaderText.h"
#include "export/NonMailComposer.h"
#include "platform/AnsiText.h"
#include "store/StoreText.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <utility>

#include <gmime/gmime.h>

namespace {

template <typename T>
struct GRef
{
    explicit GRef(T* object) : p(object) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* p;
};

QString DateText(const CEngineItem& item)
{
    if (!item.dateText.isEmpty())
        return item.dateText;
    const QDateTime sent = item.SentTime();
    return sent.isValid() ? QLocale::c().toString(sent.toUTC(), QStringLiteral("ddd, d MMM yyyy HH:mm:ss +0000"))
                          : QString();
}

QString AttachmentNames(const CEngineItem& item)
{
    QStringList names;
    for (const CEngineAttachment& attachment : item.attachments)
        if (!attachment.name.isEmpty())
            names.append(attachment.name);
    return names.join(QStringLiteral("; "));
}

// The item's recipients of one type as addresses: a mailbox each, an empty
// group for one known by name only, as a composed EML's field has them.
void AppendRecipients(InternetAddressList* list, const CEngineItem& item, RecipientType type)
{
    for (const CEngineRecipient& recipient : item.recipients) {
        if (recipient.type != type)
            continue;
        // An address of another kind than internet is none a header carries:
        // such a recipient goes by name, else by that address as a name.
        const bool mailbox = !recipient.address.isEmpty() && recipient.addressType.isEmpty();
        const QByteArray name = (recipient.name.isEmpty() && !mailbox ? recipient.address : recipient.name).toUtf8();
        InternetAddress* address = !mailbox ? internet_address_group_new(name.constData())
                                            : internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(),
                                                                           recipient.address.toUtf8().constData());
        internet_address_set_charset(address, "utf-8");
        internet_address_list_add(list, address);
        g_object_unref(address);
    }
}

// A field's text: the store's recipients where they stand for the EML's.
QString FieldText(const CEngineItem& item, RecipientType type, const QString& emlText)
{
    if (!item.RecipientsFromStore(type))
        return emlText;
    InternetAddressList* list = internet_address_list_new();
    AppendRecipients(list, item, type);
    const QString result = AddressListText(list);
    g_object_unref(list);
    return result;
}

// The sender for a From field whose addresses the EML does not give: the
// one the store holds, as the composed EML's From was made of it; null when
// the EML gives them, or the store holds none.
InternetAddress* NewStoreSender(const CEngineItem& item)
{
    return item.fromParsed ? nullptr : AddressFromEntry(item.StoreSenderText());
}

// The From field's text: the EML's, else the store's sender.
QString FromText(const CEngineItem& item)
{
    GRef<InternetAddress> sender(NewStoreSender(item));
    if (!sender.p)
        return item.from;
    GRef<InternetAddressList> list(internet_address_list_new());
    internet_address_list_add(list.p, sender.p);
    return AddressListText(list.p);
}

QString Subject(const CEngineItem& item)
{
    if (!item.subject.isEmpty() || !item.hasInfo)
        return item.subject;
    return item.info.subject;
}

} // namespace

QList<QPair<QString, QString>> ItemHeaderFields(const CEngineItem& item)
{
    QList<QPair<QString, QString>> fields;
    auto add = [&fields](const char* label, const QString& value) {
        if (!value.isEmpty())
            fields.append({QString::fromLatin1(label), value});
    };
    add("From", FromText(item));
    add("Sent", DateText(item));
    add("To", FieldText(item, RecipientType::To, item.to));
    add("Cc", FieldText(item, RecipientType::Cc, item.cc));
    add("Bcc", FieldText(item, RecipientType::Bcc, item.bcc));
    fields.append({QStringLiteral("Subject"), Subject(item)});
    add("Attachments", AttachmentNames(item));
    if (item.hasInfo) {
        // Contacts, tasks, journal entries and appointments carry their
        // fields as "label : value" lines.
        for (const QString& line : item.info.ItemLines()) {
            const qsizetype colon = line.indexOf(QStringLiteral(" : "));
            if (colon > 0)
                fields.append({line.left(colon).trimmed(), line.mid(colon + 3).trimmed()});
            else
                fields.append({QString(), line.trimmed()});
        }
    }
    return fields;
}

QString EscapeHtml(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString ItemPlainBody(const CEngineItem& item)
{
    const QString body = item.textBody.isEmpty() ? HtmlToPlainText(item.htmlBody) : item.textBody;
    // A contact, task, journal entry or appointment without a body of its
    // own comes with filler ("\x01") in its place: that is no body.
    if (item.IsTypedItem() && TextIfMeaningful(body).isEmpty())
        return {};
    return body;
}

QByteArray FormatItemText(const CEngineItem& item)
{
    QString text;
    // A break inside a value (a name's) would start a header line of its own.
    for (const auto& [label, value] : ItemHeaderFields(item))
        text += (label.isEmpty() ? QString() : label + QStringLiteral(": ")) + JoinLineBreaks(value)
              + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
    QString body = ItemPlainBody(item);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += body;
    return text.toUtf8();
}

namespace {

// The item's HTML without its own document frame: the styles of its head and
// the content of its body, so that it sits inside our page.
QString HtmlBodyContent(const QString& html, QString& styles)
{
    static const QRegularExpression style(QStringLiteral("<style\\b[^>]*>.*?</style\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression bodyOpen(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bodyClose(QStringLiteral("</body\\s*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = bodyOpen.match(html);
    if (!open.hasMatch())
        return html;
    for (auto it = style.globalMatch(html.left(open.capturedStart())); it.hasNext();)
        styles += it.next().captured(0) + QLatin1Char('\n');
    const qsizetype start = open.capturedEnd();
    const QRegularExpressionMatch close = bodyClose.match(html, start);
    return html.mid(start, close.hasMatch() ? close.capturedStart() - start : -1);
}

QString InlineImages(QString html, const CEngineItem& item)
{
    for (const CEngineAttachment& attachment : item.attachments) {
        if (attachment.contentId.isEmpty() || attachment.data.isEmpty())
            continue;
        const QString mime = attachment.mimeType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                           : attachment.mimeType;
        // The type goes into an attribute value: keep only what a MIME type holds.
        static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9.+/_-]"));
        QString safeMime = mime;
        safeMime.remove(unsafe);
        const QString url = QStringLiteral("data:") + safeMime + QStringLiteral(";base64,")
            + QString::fromLatin1(attachment.data.toBase64());
        html.replace(QStringLiteral("cid:") + attachment.contentId, url, Qt::CaseInsensitive);
    }
    return html;
}

} // namespace

QByteArray FormatItemHtml(const CEngineItem& item, bool inlineImages)
{
    QString styles;
    QString body;
    if (!item.htmlBody.isEmpty()) {
        body = HtmlBodyContent(item.htmlBody, styles);
        if (inlineImages)
            body = InlineImages(body, item);
    } else {
        body = QStringLiteral("<div style=\"white-space: pre-wrap\">") + EscapeHtml(ItemPlainBody(item))
            + QStringLiteral("</div>");
    }
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>")
        + EscapeHtml(Subject(item)) + QStringLiteral("</title>\n") + styles + QStringLiteral("</head>\n<body>\n")
        + QStringLiteral("<table class=\"item-header\">\n");
    for (const auto& [label, value] : ItemHeaderFields(item)) {
        page += QStringLiteral("<tr><th align=\"left\" valign=\"top\">") + EscapeHtml(label)
            + (label.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("</th><td>") + EscapeHtml(value)
            + QStringLiteral("</td></tr>\n");
    }
    page += QStringLiteral("</table>\n<hr>\n") + body + QStringLiteral("\n</body>\n</html>\n");
    return page.toUtf8();
}

namespace {

GMimePart* MakePart(const QString& mimeType, const QByteArray& data, GMimeContentEncoding encoding)
{
    const QStringList types = mimeType.split(QLatin1Char('/'));
    const QByteArray type = (types.size() == 2 ? types[0] : QStringLiteral("application")).toUtf8();
    const QByteArray subtype = (types.size() == 2 ? types[1] : QStringLiteral("octet-stream")).toUtf8();
    GMimePart* part = g_mime_part_new_with_type(type.constData(), subtype.constData());
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), static_cast<size_t>(data.size())));
    GRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_content_encoding(part, encoding);
    return part;
}

// Adds the field's addresses, if it has any: the message writes a field that
// was given even an empty list, as a header line without a value.
void CopyAddresses(GMimeMessage* from, GMimeMessage* to, GMimeAddressType type)
{
    GRef<InternetAddressList> source(NewFieldAddresses(from, type));
    if (source.p && internet_address_list_length(source.p) > 0)
        internet_address_list_append(g_mime_message_get_addresses(to, type), source.p);
}

// A text as encoded words of at most 45 bytes each (75 characters with their
// markers), cut between characters and folded apart: a reader joins them
// again, and no line break of the text can start a header line.
QByteArray EncodedWords(const QByteArray& text)
{
    QByteArray words;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = std::min(start + 45, text.size());
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!words.isEmpty())
            words += "\n ";
        words += "=?utf-8?b?" + text.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return words;
}

// A name with blanks at its ends as a phrase that keeps them. GMime trims
// such a name, even one it quotes. The name is cut at blanks into words:
// runs of printable ASCII words go into quoted strings, which keep every
// blank, runs of the others into encoded words, which keep the text's
// other letters and line breaks; the one blank between two such runs is the
// fold that parts them, which readers read as one blank. Not every reader
// keeps a run of blanks inside an encoded word, so the runs all fall to the
// quoted strings.
QByteArray NamePhrase(const QByteArray& name)
{
    const auto plain = [](const QByteArray& word) {
        return std::all_of(word.begin(), word.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    };
    QByteArrayList tokens;
    QByteArray run;
    bool runPlain = true;
    const auto flush = [&] {
        if (runPlain) {
            run.replace('\\', "\\\\").replace('"', "\\\"");
            tokens.append('"' + run + '"');
        } else
            tokens.append(EncodedWords(run));
    };
    const QByteArrayList words = name.split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const bool wordPlain = plain(words[i]);
        // A quoted string goes on a line of its own when it grows long.
        if (i > 0 && (wordPlain != runPlain || (runPlain && run.size() > 60))) {
            flush();
            run.clear();
        } else if (i > 0)
            run += ' ';
        run += words[i];
        runPlain = wordPlain;
    }
    flush();
    return tokens.join("\n ");
}

// One address as the field's header carries it: as GMime writes it unless
// its name has blanks at its ends.
QByteArray HeaderAddress(InternetAddress* address)
{
    const QByteArray name(internet_address_get_name(address));
    const bool group = INTERNET_ADDRESS_IS_GROUP(address);
    const bool emptyGroup = group && internet_address_list_length(internet_address_group_get_members(
                                         INTERNET_ADDRESS_GROUP(address))) == 0;
    if (name.trimmed() == name || (group && !emptyGroup)) {
        char* text = internet_address_to_string(address, nullptr, TRUE);
        const QByteArray result(text ? text : "");
        g_free(text);
        return result;
    }
    if (group)
        return NamePhrase(name) + ": ;";
    InternetAddressMailbox* mailbox = INTERNET_ADDRESS_MAILBOX(address);
    const char* addr = internet_address_mailbox_get_idn_addr(mailbox);
    return NamePhrase(name) + " <" + (addr ? addr : internet_address_mailbox_get_addr(mailbox)) + '>';
}

// Sets the message's header of that field to the list's addresses, one a
// line, written once: the message holds its addresses again as it reads
// the header back.
void SetFieldHeader(GMimeMessage* message, const char* field, InternetAddressList* list)
{
    const int count = internet_address_list_length(list);
    if (count == 0)
        return;
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), field);
    if (!header)
        return;
    QByteArray value;
    for (int i = 0; i < count; ++i)
        value += (i == 0 ? " " : ",\n ") + HeaderAddress(internet_address_list_get_address(list, i));
    g_mime_header_set_raw_value(header, (value + '\n').constData());
}

} // namespace

QByteArray FormatItemMht(const CEngineItem& item)
{
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    // Addresses come from the item's own EML, already parsed and decoded, or
    // from the store's recipient rows where they stand for its fields, and
    // its sender where the EML's From gives none.
    {
        GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(item.eml.constData(), static_cast<size_t>(item.eml.size())));
        GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
        GRef<GMimeMessage> source(g_mime_parser_construct_message(parser.p, ParserOptionsFor(item.eml)));
        GRef<InternetAddress> sender(NewStoreSender(item));
        if (sender.p)
            internet_address_list_add(g_mime_message_get_from(message.p), sender.p);
        else if (source.p)
            CopyAddresses(source.p, message.p, GMIME_ADDRESS_TYPE_FROM);
        for (const auto& [type, field, name] : {std::tuple{RecipientType::To, GMIME_ADDRESS_TYPE_TO, "To"},
                                                std::tuple{RecipientType::Cc, GMIME_ADDRESS_TYPE_CC, "Cc"},
                                                std::tuple{RecipientType::Bcc, GMIME_ADDRESS_TYPE_BCC, "Bcc"}}) {
            if (item.RecipientsFromStore(type)) {
                // Made apart and handed over at once: the message encodes its
                // header anew on every change of its own list.
                GRef<InternetAddressList> rows(internet_address_list_new());
                AppendRecipients(rows.p, item, type);
                if (internet_address_list_length(rows.p) == 0)
                    continue;
                internet_address_list_append(g_mime_message_get_addresses(message.p, field), rows.p);
                SetFieldHeader(message.p, name, rows.p);
            } else if (source.p)
                CopyAddresses(source.p, message.p, field);
        }
    }
    // Only the fields that have a value are written.
    const QByteArray subject = Subject(item).toUtf8();
    if (!subject.isEmpty())
        g_mime_message_set_subject(message.p, subject.constData(), "utf-8");
    const QDateTime sent = item.SentTime();
    if (sent.isValid()) {
        GDateTime* date = g_date_time_new_from_unix_utc(sent.toSecsSinceEpoch());
        g_mime_message_set_date(message.p, date);
        g_date_time_unref(date);
    }
    GRef<GMimeMultipart> related(g_mime_multipart_new_with_subtype("related"));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(related.p), "type", "text/html");
    {
        GRef<GMimePart> page(MakePart(QStringLiteral("text/html"), FormatItemHtml(item, false),
                                      GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE));
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(page.p), "charset", "utf-8");
        g_mime_multipart_add(related.p, GMIME_OBJECT(page.p));
    }
    for (const CEngineAttachment& attachment : item.attachments) {
        if (attachment.embedded) {
            GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(attachment.data.constData(),
                                                                      static_cast<size_t>(attachment.data.size())));
            GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
            GRef<GMimeMessage> embedded(g_mime_parser_construct_message(parser.p, ParserOptionsFor(attachment.data)));
            if (embedded.p) {
                GRef<GMimeMessagePart> part(g_mime_message_part_new_with_message("rfc822", embedded.p));
                g_mime_multipart_add(related.p, GMIME_OBJECT(part.p));
                continue;
            }
        }
        GRef<GMimePart> part(MakePart(attachment.mimeType, attachment.data, GMIME_CONTENT_ENCODING_BASE64));
        if (!attachment.contentId.isEmpty()) {
            const QByteArray id = attachment.contentId.toUtf8();
            g_mime_object_set_content_id(GMIME_OBJECT(part.p), id.constData());
        }
        if (!attachment.name.isEmpty()) {
            const QByteArray name = attachment.name.toUtf8();
            g_mime_part_set_filename(part.p, name.constData());
        }
        if (attachment.contentId.isEmpty())
            g_mime_object_set_disposition(GMIME_OBJECT(part.p), GMIME_DISPOSITION_ATTACHMENT);
        g_mime_multipart_add(related.p, GMIME_OBJECT(part.p));
    }
    g_mime_message_set_mime_part(message.p, GMIME_OBJECT(related.p));
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(GMIME_OBJECT(message.p), options, out.p);
    g_mime_format_options_free(options);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    return QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
}

namespace {

QString EscapeRtf(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QStringLiteral("\\par\n");
        } else if (u == '\r') {
        } else if (u == '\t') {
            out += QStringLiteral("\\tab ");
        } else if (u < 0x20) {
        } else if (u < 0x80) {
            out += c;
        } else {
            // \uN takes a signed 16-bit number. Readers that do not know \u
            // show the fallback after it: the code page's byte, else '?'.
            const QByteArray ansi = TextToAnsi(QString(c));
            const QString fallback = ansi != "?" && ansi.size() == 1
                ? QStringLiteral("\\'%1").arg(static_cast<uint8_t>(ansi[0]), 2, 16, QLatin1Char('0'))
                : QStringLiteral("?");
            out += QStringLiteral("\\u%1").arg(static_cast<int16_t>(u)) + fallback;
        }
    }
    return out;
}

} // namespace

QByteArray FormatItemRtf(const CEngineItem& item)
{
    if (item.rtfBody.startsWith("{\\rtf"))
        return item.rtfBody;
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\n\\f0\\fs20\n");
    for (const auto& [label, value] : ItemHeaderFields(item)) {
        if (!label.isEmpty())
            rtf += QStringLiteral("{\\b ") + EscapeRtf(label) + QStringLiteral(":} ");
        rtf += EscapeRtf(value) + QStringLiteral("\\par\n");
    }
    rtf += QStringLiteral("\\par\n") + EscapeRtf(ItemPlainBody(item)) + QStringLiteral("\\par\n}\n");
    return rtf.toLatin1();
}
