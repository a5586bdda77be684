/*
 * Works around how GMime decodes runs of adjacent base64 encoded words in a header. The raw value
 * is scanned for encoded words; each run of same-charset base64 words with only blanks between
 * them, where a word before the last ends short, is decoded and re-encoded as one word, and the
 * rewritten value is parsed again by GMime. MessageSubject and NewFieldAddresses keep GMime's own
 * parse whenever joining changes nothing. AddressListText then turns an address list into the
 * display text of a field.
 */
#include "engine/HeaderText.h"

#include "export/GMimeSupport.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace {

// Its charset and text are views of the header value it was read from.
struct EncodedWord
{
    qsizetype start = 0;
    qsizetype end = 0;  // just past its "?="
    QByteArrayView charset;
    bool base64 = false;
    QByteArrayView payload;
};

// CR and LF count as blanks, so a fold between two words never keeps them apart.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoded word "=?charset?encoding?text?=" starting at at, if one does.
// Its text holds no '?' and no blank, so it ends at the first of these: the
// search for its end stops there, and stays short on a header full of word
// openings that nothing closes.
bool ReadEncodedWord(const QByteArray& raw, qsizetype at, EncodedWord& word)
{
    if (at + 1 >= raw.size() || raw[at] != '=' || raw[at + 1] != '?')
        return false;
    const qsizetype charsetEnd = raw.indexOf('?', at + 2);
    // The charset must be non-empty, and the encoding must be one character followed by '?'.
    if (charsetEnd <= at + 2 || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?')
        return false;
    const char encoding = raw[charsetEnd + 1];
    qsizetype textEnd = charsetEnd + 3;
    while (textEnd < raw.size() && raw[textEnd] != '?' && !IsBlank(raw[textEnd]))
        ++textEnd;
    if (textEnd + 1 >= raw.size() || raw[textEnd] != '?' || raw[textEnd + 1] != '=')
        return false;
    // This loop covers the encoding character too, so a blank there also rejects the word.
    for (qsizetype i = at + 2; i < charsetEnd + 2; ++i)
        if (IsBlank(raw[i]))
            return false;
    word.start = at;
    word.end = textEnd + 2;
    word.charset = QByteArrayView(raw).sliced(at + 2, charsetEnd - at - 2);
    word.base64 = encoding == 'B' || encoding == 'b';
    word.payload = QByteArrayView(raw).sliced(charsetEnd + 3, textEnd - charsetEnd - 3);
    // The word's fields are filled even for an unknown encoding; the false return makes
    // EncodedWords skip only the "=?" and search again from there.
    return encoding == 'B' || encoding == 'b' || encoding == 'Q' || encoding == 'q';
}

QList<EncodedWord> EncodedWords(const QByteArray& raw)
{
    QList<EncodedWord> words;
    for (qsizetype at = raw.indexOf("=?"); at >= 0; at = raw.indexOf("=?", at)) {
        EncodedWord word;
        if (ReadEncodedWord(raw, at, word)) {
            words.append(word);
            // Searching resumes after "?=", so no two words found ever overlap.
            at = word.end;
        } else {
            at += 2;
        }
    }
    return words;
}

// Whether next follows word as GMime joins them: both base64 of one
// charset, with nothing but blanks and folds between.
bool JoinsWith(const QByteArray& raw, const EncodedWord& word, const EncodedWord& next)
{
    // Quoted-printable words never join, and neither do words of different charsets (compared
    // without case).
    if (!word.base64 || !next.base64 || word.charset.compare(next.charset, Qt::CaseInsensitive) != 0)
        return false;
    for (qsizetype i = word.end; i < next.start; ++i)
        if (!IsBlank(raw[i]))
            return false;
    return true;
}

// A base64 text whose last quantum is padded or short: text after it in
// the same decoding is lost.
bool EndsShort(QByteArrayView payload)
{
    // For example, "QQ==" ends with '=' and "QUJD" is four characters long; the first is short,
    // the second is not.
    return payload.endsWith('=') || payload.size() % 4 != 0;
}

} // namespace

QByteArray JoinEncodedWordRuns(const QByteArray& raw)
{
    if (!raw.contains("=?"))
        return raw;
    const QList<EncodedWord> words = EncodedWords(raw);
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype first = 0; first < words.size();) {
        qsizetype last = first;
        bool shortInside = false;
        // EndsShort is checked on each word that has a successor in the run, never on the run's
        // last word. A short ending there loses nothing.
        while (last + 1 < words.size() && JoinsWith(raw, words[last], words[last + 1])) {
            shortInside |= EndsShort(words[last].payload);
            ++last;
        }
        // A run whose inner words all end on a full quantum decodes correctly in GMime and stays
        // as it is.
        if (shortInside) {
            QByteArray bytes;
            for (qsizetype i = first; i <= last; ++i)
                bytes += QByteArray::fromBase64(words[i].payload.toByteArray());
            out += QByteArrayView(raw).sliced(copied, words[first].start - copied);
            // Example: "=?UTF-8?B?QQ==?= =?UTF-8?B?Qg==?=" decodes to "A" and "B", so it becomes
            // "=?UTF-8?B?QUI=?=". The first word's charset spelling is kept.
            out += "=?" + words[first].charset.toByteArray() + "?B?" + bytes.toBase64() + "?=";
            copied = words[last].end;
        }
        first = last + 1;
    }
    // copied stays 0 only when no run was rewritten. Returning raw itself lets callers detect
    // "unchanged" by comparison.
    if (copied == 0)
        return raw;
    return out + raw.mid(copied);
}

namespace {

// The raw values of the message's headers of that name, in order.
QList<QByteArray> RawValues(GMimeMessage* message, const char* name)
{
    QList<QByteArray> values;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* raw = g_mime_header_get_raw_value(header);
        if (raw && g_ascii_strcasecmp(g_mime_header_get_name(header), name) == 0)
            values.append(QByteArray(raw));
    }
    return values;
}

const char* FieldName(GMimeAddressType type)
{
    switch (type) {
    case GMIME_ADDRESS_TYPE_FROM: return "From";
    case GMIME_ADDRESS_TYPE_TO: return "To";
    case GMIME_ADDRESS_TYPE_CC: return "Cc";
    case GMIME_ADDRESS_TYPE_BCC: return "Bcc";
    default: return nullptr;
    }
}

} // namespace

QString MessageSubject(GMimeMessage* message)
{
    const QList<QByteArray> values = RawValues(message, "Subject");
    const QByteArray joined = values.isEmpty() ? QByteArray() : JoinEncodedWordRuns(values.first());
    // Without a Subject header, or when nothing was joined, GMime's decoded subject is used as it
    // is.
    if (values.isEmpty() || joined == values.first())
        return QString::fromUtf8(g_mime_message_get_subject(message));
    // The raw value may still hold folds, so it is unfolded before decoding.
    char* unfolded = g_mime_utils_header_unfold(joined.constData());
    char* decoded = g_mime_utils_header_decode_text(ParserOptionsFor(joined), unfolded);
    const QString subject = QString::fromUtf8(decoded ? decoded : "");
    g_free(decoded);
    g_free(unfolded);
    return subject;
}

InternetAddressList* NewFieldAddresses(GMimeMessage* message, GMimeAddressType type)
{
    InternetAddressList* own = g_mime_message_get_addresses(message, type);
    const char* name = FieldName(type);
    // FieldName gives no name for other types, so their value list stays empty and GMime's own
    // list is returned.
    const QList<QByteArray> values = name ? RawValues(message, name) : QList<QByteArray>();
    QList<QByteArray> joined;
    for (const QByteArray& value : values)
        joined.append(JoinEncodedWordRuns(value));
    if (joined == values) {
        // A reference is added so the caller always owns one, whether the list is GMime's or new.
        if (own)
            g_object_ref(own);
        return own;
    }
    InternetAddressList* list = internet_address_list_new();
    for (const QByteArray& value : std::as_const(joined)) {
        // A value GMime cannot parse contributes no addresses. The other headers of that name
        // still do.
        if (InternetAddressList* parsed = internet_address_list_parse(ParserOptionsFor(value), value.constData())) {
            internet_address_list_append(list, parsed);
            g_object_unref(parsed);
        }
    }
    return list;
}

QString AddressListText(InternetAddressList* list)
{
    if (!list)
        return {};
    QStringList entries;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
            // A group with members is not handled here; it falls through and is written by GMime
            // in group syntax.
            if (!members || internet_address_list_length(members) == 0) {
                const QString name = QString::fromUtf8(internet_address_get_name(address));
                if (!name.isEmpty())
                    entries.append(name);
                continue;
            }
        }
        // GMime leaves a name unquoted unless it holds specials, which would
        // hide blanks at its ends: such a name is quoted as it stands.
        const QString name = QString::fromUtf8(internet_address_get_name(address));
        // Example: the name " Ann" with the address a@x gives "\" Ann\" <a@x>", with backslashes
        // and quotes escaped first.
        if (INTERNET_ADDRESS_IS_MAILBOX(address) && name != name.trimmed()) {
            QString quoted = name;
            quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
            entries.append(QLatin1Char('"') + quoted + QStringLiteral("\" <")
                           + QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))
                           + QLatin1Char('>'));
            continue;
        }
        // FALSE asks GMime for the text without encoding, so non-ASCII names stay readable.
        char* text = internet_address_to_string(address, nullptr, FALSE);
        entries.append(QString::fromUtf8(text ? text : ""));
        g_free(text);
    }
    return entries.join(QStringLiteral(", "));
}
