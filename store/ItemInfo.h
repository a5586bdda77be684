#pragma once
// Descriptor of the item being shown or saved: its kind and the facts the
// savers and the conversion engine read; the composition fills it.
#include <QList>
#include <QString>
#include <cstdint>

// What the conversion engine takes of one item's recipient rows, its own
// and its attached messages' together. Its writers hold them all at once (a
// message file's directory, a PST's recipient table, a text's header block)
// and a table of millions of rows is no message anyone sent: an item past
// either limit is refused with its reason, never written in part.
constexpr qsizetype kMaxEngineRecipients = 100000;
// Characters of the rows' names, addresses and address types.
constexpr qsizetype kMaxEngineRecipientText = qsizetype(16) << 20;
// The attached messages the item info file lists, each a line.
constexpr qsizetype kMaxEngineAttachedMessages = 100000;
inline const QString kTooManyRecipientsText
    = QStringLiteral("The item has more than 100000 recipients, more than the conversion engine writes");
inline const QString kRecipientTextTooLongText
    = QStringLiteral("The names and addresses of the item's recipients are longer than 16777216 characters "
                     "together, more than the conversion engine writes");
inline const QString kTooManyAttachedMessagesText
    = QStringLiteral("The item has more than 100000 attached messages, more than the conversion engine writes");

// One row of the item's recipient table as the conversion engine takes it:
// its name and address as the store holds them, whatever a MIME parser
// would make of them.
struct CItemRecipient
{
    uint32_t m_nType = 1;  // 1 To, 2 Cc, 3 Bcc
    QString m_strName;
    // Its internet address; empty for one known by name only (an Exchange
    // path is no address a message can carry). With an address type, the
    // address of that type as the table holds it.
    QString m_strAddress;
    // Empty for an internet or Exchange recipient; else the row's own
    // address type (a fax number's, an X.400 address's).
    QString m_strAddressType = QString();
};

// The recipient rows of a message attached to the item (or to one of its
// attached messages): path numbers it among the attached messages of the
// message it is attached to, from 1, outermost first ("2.1" is the first
// message attached to the item's second attached message).
struct CAttachedRecipients
{
    QString m_strPath;
    QList<CItemRecipient> m_recipients;
};

class CItemInfo
{
public:
    // Type "EMAIL", every other text empty and every number 0.
    void Reset() { *this = CItemInfo(); }
    // The item info file's text for the conversion engine: seven CR LF lines
    // (type, RTF body file or "NO", delivery FILETIME, class "<SUBJECT>"
    // subject, flags, icon index, importance), a "<RECIPIENT>" line per
    // recipient (type, name and address apart by tabs, then the address
    // type after another tab when it has one; a backslash, tab, CR or LF in
    // them as "\\", "\t", "\r", "\n"), an "<ATTACHED>" line with
    // its path per attached message followed by its own "<RECIPIENT>" lines,
    // and the typed item text as it stands. Line breaks in the subject become blanks, in the field too,
    // so the subject can never start a line of its own.
    QString FormatInfoText();

    // "EMAIL", "CONTACT", "TASK", "JOURNAL" or "CALENDER".
    QString m_strType = QStringLiteral("EMAIL");
    // The decompressed RTF body when the composition took its body from it.
    QString m_strRtfBodyFile;
    // PR_MESSAGE_DELIVERY_TIME as stored (UTC FILETIME).
    uint64_t m_deliveryTime = 0;
    QString m_strMessageClass;
    uint32_t m_nMessageFlags = 0;
    // PR_SUBJECT without its prefix marker.
    QString m_strSubject;
    // The typed text of a contact, task, journal entry or appointment.
    QString m_strItemText;
    // The rows of the item's recipient table, every one; empty when it has
    // none (the engine then takes the composed message's fields).
    QList<CItemRecipient> m_recipients;
    // The same for every message composed as an attached one, each listed
    // (with no rows when it has no table) so that the engine can tell its
    // attached messages are these.
    QList<CAttachedRecipients> m_attached;
    // The sender text of the composition.
    QString m_strSender;
    int32_t m_nIconIndex = 0;
    int32_t m_nImportance = 0;
    uint64_t m_nSize = 0;
};
