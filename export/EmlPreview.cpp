// The display lists' recipients added to a composed message that lacks
// them.
#include "export/GMimeSupport.h"
#include "export/MimeComposer.h"
#include "export/MimeHeaderText.h"
#include "platform/WorkStop.h"

#include <QSet>

#include <vector>

namespace {

struct KnownRecipients
{
    QSet<QString> addresses;
    QSet<QString> names;
};

void CollectKnown(InternetAddressList* list, KnownRecipients& known);

void CollectKnownAddress(InternetAddress* address, KnownRecipients& known)
{
    if (const char* name = internet_address_get_name(address))
        known.names.insert(QString::fromUtf8(name).toCaseFolded());
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        if (addr)
            known.addresses.insert(QString::fromUtf8(addr).toCaseFolded());
    } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
        CollectKnown(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), known);
    }
}

void CollectKnown(InternetAddressList* list, KnownRecipients& known)
{
    for (int i = 0; i < internet_address_list_length(list); ++i)
        CollectKnownAddress(internet_address_list_get_address(list, i), known);
}

// The address a display name gives in parentheses at its end, as the
// display lists name a recipient known by address ("Ann Lee (ann@x.com)").
QString AddressInName(const QString& name)
{
    if (!name.endsWith(QLatin1Char(')')))
        return {};
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    const QString address = open < 0 ? QString() : name.mid(open + 1, name.size() - open - 2).trimmed();
    return IsPlainMailAddress(address) ? address : QString();
}

bool IsKnown(InternetAddress* address, const KnownRecipients& known)
{
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        return addr && known.addresses.contains(QString::fromUtf8(addr).toCaseFolded());
    }
    const char* name = internet_address_get_name(address);
    if (!name)
        return false;
    // A name alone that is, or ends in, an address the fields have is that
    // recipient again, not one the headers lack.
    const QString text = QString::fromUtf8(name);
    const QString inName = IsPlainMailAddress(text.trimmed()) ? text.trimmed() : AddressInName(text);
    return known.names.contains(text.toCaseFolded())
        || (!inName.isEmpty() && known.addresses.contains(inName.toCaseFolded()));
}

// The names the transport headers give a mailbox in one field.
QSet<QString> MailboxNames(InternetAddressList* list)
{
    QSet<QString> names;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        const char* name = internet_address_get_name(address);
        if (name && *name && INTERNET_ADDRESS_IS_MAILBOX(address))
            names.insert(QString::fromUtf8(name).toCaseFolded());
    }
    return names;
}

// An Exchange recipient's SMTP address from the recipient table can differ
// from the alias the headers of the same field sent to: a mailbox of a name
// the field already has with an address is that person again.
bool IsAliasOfListed(InternetAddress* address, const QSet<QString>& fieldNames)
{
    const char* name = internet_address_get_name(address);
    return INTERNET_ADDRESS_IS_MAILBOX(address) && name && *name
        && fieldNames.contains(QString::fromUtf8(name).toCaseFolded());
}

bool AddMissing(GMimeMessage* message, GMimeAddressType type, const QString& displayList, KnownRecipients& known)
{
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    const QSet<QString> fieldNames = MailboxNames(list);
    std::vector<GOwned<InternetAddress>> additions;
    for (const QString& entry : displayList.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // A list of a million takes a while: a message no longer wanted
        // (CWorkStop) is not written anyway.
        if (CWorkStop::Requested())
            return false;
        GOwned<InternetAddress> address(AddressFromEntry(entry));
        if (address && !IsKnown(address.get(), known) && !IsAliasOfListed(address.get(), fieldNames)) {
            CollectKnownAddress(address.get(), known);
            additions.push_back(std::move(address));
        }
    }
    if (additions.empty())
        return false;
    // Adding writes the whole field again, the header block's mailboxes too.
    SkipIdnLookups(list);
    if (additions.size() == 1) {
        internet_address_list_add(list, additions.front().get());
        return true;
    }
    // More go in at once, through a list of their own: each change of the
    // field writes all of it again.
    GOwned<InternetAddressList> all(internet_address_list_new());
    for (const GOwned<InternetAddress>& address : additions)
        internet_address_list_add(all.get(), address.get());
    internet_address_list_append(list, all.get());
    return true;
}

} // namespace

bool AddMissingRecipients(GMimeMessage* message, const QString& to, const QString& cc, const QString& bcc)
{
    if (to.isEmpty() && cc.isEmpty() && bcc.isEmpty())
        return false;
    KnownRecipients known;
    for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC})
        CollectKnown(g_mime_message_get_addresses(message, type), known);
    bool changed = AddMissing(message, GMIME_ADDRESS_TYPE_TO, to, known);
    changed |= AddMissing(message, GMIME_ADDRESS_TYPE_BCC, bcc, known);
    changed |= AddMissing(message, GMIME_ADDRESS_TYPE_CC, cc, known);
    return changed;
}
