/*
 * Cleans item values into text that MIME headers can carry: parameter text without control
 * characters, Content-ID values, attachment media types, the sender's From text, and GMime address
 * objects built from display-list entries. SenderText chooses among the sender name and address
 * properties, the text parsed from the transport headers and the SMTP text property. If the result
 * still holds an X.500 path, it falls back to the name alone. AddressFromEntry turns one entry
 * into a mailbox or an empty group, and gives each ASCII mailbox its encoded address through
 * SkipIdnLookup.
 */
#include "export/MimeHeaderText.h"

#include "store/MessageSummary.h"
#include "store/PropertyList.h"

#include <QMimeDatabase>
#include <QRegularExpression>

#include <string_view>

namespace {

constexpr uint16_t kPropSenderName = 0x0C1A;
constexpr uint16_t kPropSenderAddress = 0x0C1F;
// Kept as found in the field: where it holds an SMTP address it is the
// sender's.
constexpr uint16_t kPropSenderSmtpText = 0x8235;

// Control means C0 (below 0x20) or DEL, so a tab counts too and ParameterSafeText turns it into a
// blank.
bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// RFC 6838 restricted names; parameters or comments make the tag unusable.
bool IsWellFormedMimeType(const QString& type)
{
    // Each side must start with a letter or digit and can hold at most 127 characters.
    // "text/plain; charset=x" fails on its semicolon and blank.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$"));
    return pattern.match(type).hasMatch();
}

// A file part cannot be a container: readers would look for the parts or
// message inside it.
bool IsContainerType(const QString& type)
{
    return type.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive)
        || type.startsWith(QLatin1String("message/"), Qt::CaseInsensitive);
}

// Whether the entry's address is an Exchange X.500 path ("/O=.../CN=..."):
// the part in angle brackets, or the whole entry where it has none. A "/"
// in a display name ("Sales/Marketing<sales@example.com>") is only a name.
bool HasX500Address(const QString& entry)
{
    const qsizetype open = entry.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && entry.endsWith(QLatin1Char('>')))
        return entry.mid(open + 1, entry.size() - open - 2).contains(QLatin1Char('/'));
    return entry.contains(QLatin1Char('/'));
}

} // namespace

QString ParameterSafeText(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe)
        if (IsControl(c))
            c = QLatin1Char(' ');
    return safe;
}

QByteArray ContentIdValue(const QString& text)
{
    QString id = text.trimmed();
    // Brackets are stripped only as a pair and only once. A lone "<id" keeps its "<" and then
    // fails the character check.
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        id = id.mid(1, id.size() - 2);
    if (id.isEmpty())
        return {};
    for (QChar c : id) {
        const char16_t u = c.unicode();
        // One bad character rejects the whole id rather than being dropped, so the caller sets no
        // Content-ID.
        if (u <= 0x20 || u >= 0x7F || u == '<' || u == '>' || u == '"' || u == '\\')
            return {};
    }
    return id.toLatin1();
}

QByteArray AttachmentMimeType(const QString& mimeTag, const QString& fileName)
{
    const QString tag = mimeTag.trimmed();
    // A well-formed, non-container tag wins over the file name and is lower-cased. A container tag
    // falls through to the extension lookup.
    if (IsWellFormedMimeType(tag) && !IsContainerType(tag))
        return tag.toLower().toLatin1();
    // The database is built on the first call and kept.
    static const QMimeDatabase database;
    const QString byName = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    if (IsWellFormedMimeType(byName) && !IsContainerType(byName))
        return byName.toLatin1();
    return QByteArrayLiteral("application/octet-stream");
}

bool IsPlainMailAddress(const QString& address)
{
    // The @ needs text on both sides: "@x" and "x@" both fail.
    if (address.indexOf(QLatin1Char('@')) <= 0 || address.endsWith(QLatin1Char('@')))
        return false;
    constexpr std::u16string_view kSpecials = u"<>()[]\\,;:\"";
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || kSpecials.find(u) != std::u16string_view::npos)
            return false;
    }
    return true;
}

QString SenderText(const CPropertyList& props, const QString& transportHeaders)
{
    const QString name = props.GetString(kPropSenderName, false);
    const QString address = props.GetString(kPropSenderAddress, false);
    QString from = name;
    if (!address.isEmpty())
        from = name + QLatin1Char('<') + address + QLatin1Char('>');
    // A slash hints at an X.500 path. The header text then replaces it with quotes removed, and an
    // SMTP text with an @ past its first character beats both.
    if (from.contains(QLatin1Char('/'))) {
        const QString headerFrom = transportHeaders.isEmpty() ? QString() : ParseMimeText(transportHeaders);
        if (!headerFrom.trimmed().isEmpty())
            from = headerFrom;
        from.remove(QLatin1Char('"'));
        const QString smtp = props.GetString(kPropSenderSmtpText, false);
        if (!smtp.isEmpty() && smtp.indexOf(QLatin1Char('@')) > 0)
            from = smtp;
    }
    // If a path survives every replacement, only the display name is kept.
    if (HasX500Address(from))
        from = name;
    return from;
}

InternetAddress* AddressFromEntry(const QString& entry)
{
    QString text = entry.trimmed();
    if (text.isEmpty())
        return nullptr;
    QString name = text;
    QString address;
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && text.endsWith(QLatin1Char('>'))) {
        name = text.left(open).trimmed();
        address = text.mid(open + 1, text.size() - open - 2).trimmed();
    } else if (IsPlainMailAddress(text)) {
        name.clear();
        address = text;
    }
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    if (!IsPlainMailAddress(address)) {
        // No usable address: the name alone, as an empty group, rather than
        // an address made up from it.
        if (name.isEmpty())
            name = address;
        // "/O=Org/CN=x" becomes a group with that name. "<bad>" has an empty name, so "bad" is
        // used as the group's name.
        if (name.isEmpty())
            return nullptr;
        InternetAddress* group = internet_address_group_new(name.toUtf8().constData());
        internet_address_set_charset(group, "utf-8");
        return group;
    }
    InternetAddress* mailbox = internet_address_mailbox_new(name.isEmpty() ? nullptr : name.toUtf8().constData(),
                                                            address.toLatin1().constData());
    internet_address_set_charset(mailbox, "utf-8");
    SkipIdnLookup(INTERNET_ADDRESS_MAILBOX(mailbox));
    return mailbox;
}

void SkipIdnLookup(InternetAddressMailbox* mailbox)
{
    // A mailbox whose encoded form is already set, or that has no address, is left alone.
    if (mailbox->idn_addr || !mailbox->addr)
        return;
    for (const char* c = mailbox->addr; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80)
            return;
    // An all-ASCII address serves as its own encoded form.
    mailbox->idn_addr = g_strdup(mailbox->addr);
}

void SkipIdnLookups(InternetAddressList* list)
{
    // Groups are walked down into their members, recursively.
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            SkipIdnLookup(INTERNET_ADDRESS_MAILBOX(address));
        else if (INTERNET_ADDRESS_IS_GROUP(address))
            SkipIdnLookups(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
    }
}
