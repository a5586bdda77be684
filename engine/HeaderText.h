#pragma once
// Header texts as the engine reads and shows them.
#include <QByteArray>
#include <QString>

#include <gmime/gmime.h>

// The raw value of a header with each run of base64 encoded words of one
// charset, apart by blanks or folds only, joined into one word whose bytes
// are theirs in order. GMime 3.2 decodes such a run as one base64 text and
// stops at the padding of its first word, dropping the rest; decoded as one
// word, the run keeps every byte (a character split across two words
// included). A value with no such run comes back unchanged.
QByteArray JoinEncodedWordRuns(const QByteArray& raw);

// The message's subject as its Subject header says it, runs of encoded
// words joined first.
QString MessageSubject(GMimeMessage* message);

// The addresses of the message's field of that type (From, To, Cc or Bcc),
// runs of encoded words joined first; a reference of the caller's own.
InternetAddressList* NewFieldAddresses(GMimeMessage* message, GMimeAddressType type);

// The readable text of an address list: each mailbox as GMime writes it
// unencoded (quoted when its name has blanks at its ends), one known by name
// only (an empty group) as its name, not in group syntax.
QString AddressListText(InternetAddressList* list);
