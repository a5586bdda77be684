#pragma once
// The one-off entry ids of a distribution list's members (a PT_MV_BINARY
// value): each entry's display name, address type and address.
#include <QStringList>
#include <cstdint>

class CPropertyItem;
class CPropertyList;

// Appends each complete entry whose address is new; true when at least one
// complete entry was found (a repeat too). Nothing is read outside the value:
// an offset counts only when its four bytes lie in it, a string ends at its
// entry's end.
bool ParseOneOffEntryIds(const CPropertyItem* item, QStringList& names, QStringList& types, QStringList& addresses);
// The same on the first property with propId, when it is a PT_MV_BINARY held in memory.
bool GetOneOffEntryIds(const CPropertyList& props, uint16_t propId, QStringList& names, QStringList& types,
                       QStringList& addresses);
