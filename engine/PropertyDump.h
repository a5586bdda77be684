#pragma once
// The property dump "11comtextjj.tProp": one record per property, no header,
// little-endian: u16 id (the LID of a named property), u16 type, u16 n, n
// name bytes (the property set's GUID text for a named property, else
// "FAKE"), u32 size, the value bytes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

inline const QString kPropertyDumpFileName = QStringLiteral("11comtextjj.tProp");

struct CDumpProperty
{
    uint16_t id = 0;  // the property id, or the LID of a named property
    uint16_t type = 0;
    bool named = false;
    QString guid;  // property set of a named property
    QByteArray value;
};

// False (with reason) when a record is cut short or sized past the end: a
// dump that is not whole is not trusted at all. Properties with an id from
// the named range that the dump could not name ("FAKE") are dropped: their
// raw id means nothing outside the source store.
bool ParsePropertyDump(const QByteArray& bytes, QList<CDumpProperty>& properties, QString& reason);
