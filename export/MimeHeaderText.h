#pragma once
// Store texts on their way into the headers we compose. Every header line we
// write is 7-bit and no store text can start a line of its own: display
// names and subjects go through GMime's encoders, which turn anything
// unusual into encoded words; parameters and content ids get the checks
// below first, since GMime writes a plain-ASCII value as it is.
#include <gmime/gmime.h>

#include <QString>

class CPropertyList;

// A file name for a MIME parameter: control characters (CR, LF, NUL...)
// become blanks; everything else is kept for GMime's RFC 2231 encoding.
QString ParameterSafeText(const QString& text);

// A content id as a header can carry it, without its angle brackets; empty
// when the text is not one (blanks, controls, non-ASCII, brackets).
QByteArray ContentIdValue(const QString& text);

// The attachment's type: its own MIME tag when that is a plain
// "type/subtype" we can give a file part, else the type its extension
// names, else application/octet-stream.
QByteArray AttachmentMimeType(const QString& mimeTag, const QString& fileName);

// An address as it may stand in angle brackets: printable ASCII without
// blanks or specials and with an "@" inside.
bool IsPlainMailAddress(const QString& address);

// The item's sender as a From entry: its name followed by its address in
// angle brackets ("name<address>"), or its name alone. An Exchange sender's
// X.500 path ("/O=.../CN=...") is no address a reader can use: the From
// field of the transport headers stands for it, or the SMTP address some
// clients keep beside it, else the name alone. A "/" in the name alone
// ("Sales/Marketing") leaves the address as it is.
QString SenderText(const CPropertyList& props, const QString& transportHeaders);

// One entry of a sender text or a recipient display list ("name<address>",
// "address" or a bare name) as an address: a mailbox, or an empty group
// named after a bare name. Null for an empty entry.
InternetAddress* AddressFromEntry(const QString& entry);

// GMime asks libidn2 for the ASCII form of a mailbox's domain whenever it
// writes the field, and writes an ASCII domain as it stands whatever the
// answer: the mailbox is given that answer beforehand. Addresses with
// other bytes keep the lookup. The list's form covers every mailbox in it,
// groups' members included.
void SkipIdnLookup(InternetAddressMailbox* mailbox);
void SkipIdnLookups(InternetAddressList* list);
