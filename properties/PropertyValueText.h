#pragma once
// Property values as the advanced-properties grid shows them: the type's
// description, the value as text and the hex dump of its bytes.
#include <QString>
#include <cstdint>

class CPropertyItem;
class CPropertyList;

QString GetPropTypeName(uint16_t propType);

// Scalars are read from the first property of the list with propId (not
// necessarily item); dates show as "M/d/yyyy h:mm:ss AP" in local time. A
// string is read only as far as a grid line needs: its first
// kShownLineLength + 1 characters at least (platform/ShownText.h).
QString FormatPropValue(const CPropertyItem& item, const CPropertyList& props, uint16_t propId, uint16_t propType);

// "%.2X " per byte, CR LF after every sixteenth. A value in memory dumps at
// most its first 1 MiB; one in a temp file its first 1001 bytes.
QString FormatHexDump(const CPropertyItem& item);

// The 64-bit value of the first property with propId: 8 bytes, or 4 bytes
// zero-extended; else 0.
uint64_t GetInt64(const CPropertyList& props, uint16_t propId);
