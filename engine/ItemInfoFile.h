#pragma once
// The item info file "11comtextjj.t" as the engine reads it: UTF-16LE text
// without BOM, CR LF lines: type, RTF body file (or "NO"), delivery FILETIME,
// class "<SUBJECT>" subject, flags, icon index, importance, then a
// "<RECIPIENT>" line per row of the item's recipient table (type, name,
// address and, for an address of another kind than internet or Exchange,
// its type, apart by tabs, with "\\", "\t", "\r" and "\n" for those
// characters), then per attached message an "<ATTACHED>" line with its path
// ("2.1") and the same lines for its own table, then the typed item text
// ("<ITEM>label : value</ITEM>" lines).
#include "store/ItemInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// One recipient as the store's recipient table holds it.
struct CInfoRecipient
{
    int type = 1;  // 1 To, 2 Cc, 3 Bcc
    QString name;
    QString address;  // empty for one known by name only
    // Empty for an internet address; else the type of address (a fax
    // number's, an X.400 address's) as the table holds it.
    QString addressType = QString();
};

// The recipient table of a message attached to the item, or to one of its
// attached messages: path numbers it among the message parts of the message
// it is attached to, from 1, outermost first.
struct CInfoAttached
{
    QString path;
    QList<CInfoRecipient> recipients;
};

inline const QString kItemInfoFileName = QStringLiteral("11comtextjj.t");

struct CItemInfoFile
{
    QString type;
    QString rtfBodyPath;  // empty for "NO"
    int64_t deliveryTime = 0;
    QString messageClass;
    QString subject;
    int32_t messageFlags = 0;
    int32_t iconIndex = 0;
    int32_t importance = 0;
    // Empty when the item has no recipient table (or the file comes from
    // elsewhere): the EML's fields are then all there is.
    QList<CInfoRecipient> recipients;
    // Every message composed as an attached one, in the order composed.
    QList<CInfoAttached> attached;
    QString itemText;

    // The typed text's lines as "label : value", markers removed.
    QStringList ItemLines() const;
};

// False (with reason) for a text that is not an info file: an odd byte
// count, fewer than seven lines, a number that is not one, no subject
// marker on line 4, a recipient line without its three or four fields, or an
// attached message's line without its path; and, with the limit's own
// reason, for one that gives more recipients, more of their text or more
// attached messages than the engine takes (kMaxEngineRecipients and the
// others), found as the lines are read.
bool ParseItemInfoFile(const QByteArray& bytes, CItemInfoFile& info, QString& reason);
// The same read from the file a piece at a time: however large it is, no
// more of its recipient lines is held than the limits allow. False also when
// it cannot be read.
bool ReadItemInfoFile(const QString& path, CItemInfoFile& info, QString& reason);
