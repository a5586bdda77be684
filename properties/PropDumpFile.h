#pragma once
// The property dump of the item being saved, which the conversion engine
// reads: per property its id (LID for a named one), type, the property set's
// GUID text ("FAKE" for an unnamed one) and the value bytes.
#include <QString>

class CNamedPropMap;
class CPropertyList;

void WritePropFile(const CPropertyList& props, const QString& path, const CNamedPropMap& namedProps);
