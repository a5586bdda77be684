#pragma once
// The item info file "11comtextjj.t" as the engine reads it: UTF-16LE text
// without BOM, CR LF lines: type, RTF body file (or "NO"), delivery FILETIME,
// class "<SUBJECT>" subject, flags, icon index, importance, then the typed
// item text ("<ITEM>label : value</ITEM>" lines).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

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
    QString itemText;

    // The typed text's lines as "label : value", markers removed.
    QStringList ItemLines() const;
};

// False (with reason) for a text that is not an info file: an odd byte
// count, fewer than seven lines, a number that is not one, or no subject
// marker on line 4.
bool ParseItemInfoFile(const QByteArray& bytes, CItemInfoFile& info, QString& reason);
