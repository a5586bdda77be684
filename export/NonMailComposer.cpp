#include "export/NonMailComposer.h"

#include "export/GMimeSupport.h"
#include "platform/BinaryFile.h"
#include "platform/FileTime.h"
#include "platform/NewFile.h"
#include "platform/RichText.h"
#include "platform/WorkFolders.h"
#include "properties/TypedItemText.h"
#include "store/ComposeAhead.h"
#include "store/OstStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>


namespace {

const QString kItemOpen = QStringLiteral("<ITEM>");
const QString kItemClose = QStringLiteral("</ITEM>");
const QString kExtraInformationName = QStringLiteral("ExtraInformation.txt");
const char* const kDateTextFormat = "%a %m/%d/%Y %H:%M %p";
constexpr int kLastYearWithoutDate = 1900;

QString FileTimeTextToDate(const QString& value)
{
    qsizetype digits = 0;
    while (digits < value.size() && (value[digits].isDigit() || (digits == 0 && value[0] == QLatin1Char('-'))))
        ++digits;
    const auto fileTime = static_cast<uint64_t>(value.left(digits).toLongLong());
    LocalTimeFields local;
    if (!FileTimeToLocalTime(fileTime, local) || local.year <= kLastYearWithoutDate)
        return {};
    return FormatTimeFields(local, kDateTextFormat);
}

// The RTF as the rich-text control draws it; false when the file cannot be
// read, so that the composed body stays.
bool ReadRtfPlainText(CRichText* richText, const QString& rtfBodyFile, QString& plain)
{
    QFile file(rtfBodyFile);
    if (rtfBodyFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    CRichText own;
    CRichText& control = richText ? *richText : own;
    // The control takes the RTF's bytes as characters.
    control.SetProperty10(QString::fromLatin1(file.readAll()));
    plain = control.GetText();
    return true;
}

// The first text part of the given subtype that is not an attachment.
GMimeTextPart* FindBody(GMimeObject* object, const char* subtype)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            if (GMimeTextPart* found = FindBody(g_mime_multipart_get_part(multipart, i), subtype))
                return found;
        return nullptr;
    }
    if (!GMIME_IS_TEXT_PART(object))
        return nullptr;
    const char* disposition = g_mime_object_get_disposition(object);
    if (disposition && g_ascii_strcasecmp(disposition, GMIME_DISPOSITION_ATTACHMENT) == 0)
        return nullptr;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return g_mime_content_type_is_type(type, "text", subtype) ? GMIME_TEXT_PART(object) : nullptr;
}

QString BodyText(GMimeObject* root, const char* subtype)
{
    GMimeTextPart* part = FindBody(root, subtype);
    if (!part)
        return {};
    char* text = g_mime_text_part_get_text(part);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// The text's UTF-8 bytes as they are, declared UTF-8. (GMime's own setter
// recodes a text that fits Latin-1 into ISO-8859-1 bytes, which a UTF-8
// label would then misdeclare.)
GOwned<GMimeObject> TextPart(const char* subtype, const QString& text)
{
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    GOwned<GMimeObject> owned(GMIME_OBJECT(part));
    const QByteArray bytes = text.toUtf8();
    GOwned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GOwned<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), content.get());
    g_mime_text_part_set_charset(part, "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return owned;
}

bool IsMixed(GMimeObject* root)
{
    return GMIME_IS_MULTIPART(root) && g_mime_multipart_get_count(GMIME_MULTIPART(root)) > 0
        && g_mime_content_type_is_type(g_mime_object_get_content_type(root), "multipart", "mixed");
}

// The message's parts after its body (its attachments), kept in order.
std::vector<GMimeObject*> AttachmentParts(GMimeObject* root)
{
    std::vector<GMimeObject*> parts;
    if (IsMixed(root)) {
        GMimeMultipart* mixed = GMIME_MULTIPART(root);
        for (int i = 1; i < g_mime_multipart_get_count(mixed); ++i)
            parts.push_back(g_mime_multipart_get_part(mixed, i));
    }
    return parts;
}

// The body as one part, or both texts as alternatives; an empty text gets no
// part, since a reader would show the empty alternative.
GOwned<GMimeObject> BodyPart(const QString& text, const QString& html)
{
    if (html.isEmpty())
        return TextPart("plain", text);
    if (text.isEmpty())
        return TextPart("html", html);
    GOwned<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
    g_mime_multipart_add(alternative.get(), TextPart("plain", text).get());
    g_mime_multipart_add(alternative.get(), TextPart("html", html).get());
    return GOwned<GMimeObject>(GMIME_OBJECT(alternative.release()));
}

// body: the new body, or null to keep the message's own. extraText, when not
// empty, is attached as "ExtraInformation.txt" after the attachments.
void SetBodies(GMimeMessage* message, GOwned<GMimeObject> body, const QString& extraText)
{
    GMimeObject* root = g_mime_message_get_mime_part(message);
    const std::vector<GMimeObject*> attachments = AttachmentParts(root);
    if (!body) {
        // The composer's body is the root or the first part of the mixed root.
        GMimeObject* own = IsMixed(root) ? g_mime_multipart_get_part(GMIME_MULTIPART(root), 0) : root;
        body.reset(GMIME_OBJECT(g_object_ref(own)));
    }
    if (attachments.empty() && extraText.isEmpty()) {
        g_mime_message_set_mime_part(message, body.get());
        return;
    }
    std::vector<GOwned<GMimeObject>> kept;
    for (GMimeObject* part : attachments)
        kept.emplace_back(GMIME_OBJECT(g_object_ref(part)));
    GOwned<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), body.get());
    for (const GOwned<GMimeObject>& part : kept)
        g_mime_multipart_add(mixed.get(), part.get());
    if (!extraText.isEmpty()) {
        GOwned<GMimeObject> extra = TextPart("plain", extraText);
        g_mime_object_set_disposition(extra.get(), GMIME_DISPOSITION_ATTACHMENT);
        g_mime_object_set_content_disposition_parameter(extra.get(), "filename",
                                                        kExtraInformationName.toUtf8().constData());
        g_mime_multipart_add(mixed.get(), extra.get());
    }
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed.get()));
}

void SetDateOrNow(GMimeMessage* message, uint64_t fileTime)
{
    LocalTimeFields local;
    GDateTime* date = nullptr;
    if (FileTimeToLocalTime(fileTime, local) && local.year > kLastYearWithoutDate) {
        GDateTime* utc = g_date_time_new_from_unix_utc(static_cast<int64_t>(fileTime / kFileTimeTicksPerSecond)
                                                       - kSecondsFrom1601To1970);
        date = g_date_time_to_local(utc);
        g_date_time_unref(utc);
    } else {
        date = g_date_time_new_now_local();
    }
    g_mime_message_set_date(message, date);
    g_date_time_unref(date);
}

} // namespace

QString ConvertItemDates(const QString& typedText)
{
    QString out;
    const qsizetype count = typedText.count(kItemClose);
    qsizetype from = 0;
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype open = typedText.indexOf(kItemOpen, from);
        if (open < 0)
            break;
        const qsizetype close = typedText.indexOf(kItemClose, open);
        QString entry = typedText.mid(open, close < 0 ? -1 : close - open);
        entry.remove(kItemOpen).remove(kItemClose);
        from = open + kItemOpen.size();
        const qsizetype split = entry.indexOf(QStringLiteral(" : "));
        QString label = split < 0 ? QString() : entry.left(split);
        QString value = split < 0 ? QString() : entry.mid(split + 3);
        if (TypedItemTimeLabels().contains(label))
            value = FileTimeTextToDate(value);
        out += kItemOpen + label + QStringLiteral(" : ") + value + kItemClose + QStringLiteral("\r\n");
    }
    return out;
}

QString TextIfMeaningful(const QString& text)
{
    for (QChar c : text) {
        const auto low = static_cast<uint8_t>(c.unicode() & 0xFF);
        if (!QByteArrayView("\x01\t\n\r #&.0;").contains(static_cast<char>(low)))
            return text;
    }
    return {};
}

void ComposeNonMailItem(const QString& workFolder, const QString& emlPath, const QString& typedText,
                        CRichText* richText, const QString& rtfBodyFile, uint64_t deliveryTime,
                        const QString& type)
{
    // The typed fields go into the message itself, not into a file beside
    // it: nothing of the item is left in the work folder.
    Q_UNUSED(workFolder);
    const QString typed = ConvertItemDates(typedText);
    GOwned<GMimeMessage> message = LoadMessageFile(emlPath);
    if (!message)
        return;
    // The header's own words, each decoded by itself (see DecodeHeaderText).
    GMimeHeader* oldSubject =
        g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message.get())), "Subject");
    const char* raw = oldSubject ? g_mime_header_get_raw_value(oldSubject) : nullptr;
    const QString subject = type + QLatin1Char(':') + (raw ? DecodeHeaderText(raw) : QString());
    g_mime_message_set_subject(message.get(), subject.toUtf8().constData(), "utf-8");
    SetDateOrNow(message.get(), deliveryTime);

    GMimeObject* root = g_mime_message_get_mime_part(message.get());
    QString text = BodyText(root, "plain");
    QString html = BodyText(root, "html");
    bool bodyChanged = false;
    QString plain;
    if (ReadRtfPlainText(richText, rtfBodyFile, plain)) {
        html = TextIfMeaningful(plain).isEmpty()
                   ? QString()
                   : QStringLiteral("<html><body><p>") + plain.toHtmlEscaped() + QStringLiteral("</p></body></html>");
        text = plain;
        bodyChanged = true;
    }
    QString extra;
    if (TextIfMeaningful(text).isEmpty() && TextIfMeaningful(html).isEmpty()) {
        // One paragraph per entry; in the HTML the texts are escaped first,
        // as they are data, not markup.
        QString paragraphs = typed.toHtmlEscaped();
        paragraphs.replace(kItemOpen.toHtmlEscaped(), QStringLiteral("<p>"))
            .replace(kItemClose.toHtmlEscaped(), QStringLiteral("</p>"));
        html = QStringLiteral("<html><body>") + paragraphs + QStringLiteral("</body></html>");
        text = QString(typed).replace(kItemOpen, QStringLiteral("<p>")).replace(kItemClose, QStringLiteral("</p>"));
        bodyChanged = true;
    } else {
        // The body stays; the typed fields travel beside it.
        extra = TextIfMeaningful(QString(typed).remove(kItemOpen).remove(kItemClose));
    }
    SetBodies(message.get(), bodyChanged ? BodyPart(text, html) : GOwned<GMimeObject>(), extra);

    // The composed file is replaced only by a whole new one, in one rename.
    const QString temp = QFileInfo(emlPath).absolutePath() + QLatin1Char('/') + MakeGuidTempName() + QStringLiteral(".tmp");
    QString reason;
    if (!WriteMimeFile(GMIME_OBJECT(message.get()), temp, reason))
        return;
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(emlPath).constData()) != 0)
        QFile::remove(temp);
}

bool ComposeNonMailItem(COstStore& store, const QString& emlPath)
{
    const CItemInfo& item = store.m_itemInfo;
    static const QStringList kNonMailTypes = {QStringLiteral("JOURNAL"), QStringLiteral("TASK"),
                                              QStringLiteral("CALENDER"), QStringLiteral("CONTACT")};
    if (!kNonMailTypes.contains(item.m_strType))
        return false;
    // The file is written anew: a copy of it read before is not the item.
    // An EML held in memory has no file yet: the rewrite reads one.
    if (store.m_pItemAhead) {
        CComposedItem& item = *store.m_pItemAhead;
        if (item.emlHeld && item.emlBytes)
            WriteNewFile(emlPath, *item.emlBytes);
        item.emlHeld = false;
        item.emlBytes.reset();
    }
    // No work folder: the rewrite leaves nothing there (it is not looked up).
    ComposeNonMailItem(QString(), emlPath, item.m_strItemText, store.m_pRichText,
                       item.m_strRtfBodyFile, item.m_deliveryTime, item.m_strType);
    return true;
}
