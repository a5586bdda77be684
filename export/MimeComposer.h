#pragma once
// Turns the pieces of one item that its composition gathered (the transport
// headers as the header block, one body, the attachments, subject and
// delivery date) into one MIME message file. The message is built once in
// memory and written once, with CR LF line ends.
#include "export/AttachmentLists.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class CComposeInput;
typedef struct _GMimeMessage GMimeMessage;

// Which body the composition picked, and so how its file is read.
enum class CBodyKind
{
    Html,         // the HTML body's bytes
    Rtf,          // a decompressed RTF body: what it wraps, or its text
    Text,         // a plain-text body (8-bit, or UTF-16 when the flag says so)
    Placeholder,  // an item without any body
};

struct CComposeBody
{
    CBodyKind kind = CBodyKind::Placeholder;
    QString path;
    bool utf16 = false;
    // Set, the body's bytes are these and path is not read.
    bool inMemory = false;
    QByteArray bytes;
};

// The text every item without a body gets: four tabs and three blanks.
inline const QString kPlaceholderBody = QStringLiteral("\t\t\t\t   ");

class CMimeComposer
{
public:
    CMimeComposer() = default;
    virtual ~CMimeComposer() = default;

    // The composed file (folder + GUID text + ".mht"), or empty with reason
    // when it could not be written; empty without one when the work on this
    // thread was stopped meanwhile (CWorkStop), for a message nobody wants.
    // With addRecipients the input's display lists' recipients the message
    // lacks are added before it is written (what a saved item carries). A
    // target names the file to write over instead of a new one in folder.
    QString ComposeEml(const QString& folder, const CComposeBody& body, const CAttachmentLists& attachments,
                       const CComposeInput& input, QString& reason, bool addRecipients = false,
                       const QString& target = QString());
};

// Adds to the message the To, CC and BCC recipients of the display lists
// ("name<address>; address; name") that it does not already carry. A name
// without an address becomes an empty group ("Name:;"). True when it added
// any.
bool AddMissingRecipients(GMimeMessage* message, const QString& to, const QString& cc, const QString& bcc);
