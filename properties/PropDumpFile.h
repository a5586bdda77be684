#pragma once
// The property dump of the item being saved, which the conversion engine
// reads: per property its id (LID for a named one), type, the property set's
// GUID text ("FAKE" for an unnamed one) and the value bytes. It is a work
// file of the program's.
#include <QString>

class CNamedPropMap;
class CPropertyList;

// False, with reason set (a full disk said as such, else the
// kPropDumpNotWrittenText of store/MessageWriter.h), when the file could not
// be written whole; then there is none at path.
bool WritePropFile(const CPropertyList& props, const QString& path, const CNamedPropMap& namedProps,
                   QString* reason = nullptr);
