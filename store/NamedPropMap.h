#pragma once
// The store's name-to-id map as the engine uses it: named properties known by
// a numeric LID, and, apart from them, those known by a string name. Each part
// is a set of parallel lists in the order the records were read; readers walk
// them in step from the head.
#include "platform/FrameworkLists.h"

#include <QString>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

// Property sets whose numeric named properties the item readers fetch, as
// the map holds them: braced, lower-case.
inline const QString kPsetidAppointment = QStringLiteral("{00062002-0000-0000-c000-000000000046}");
inline const QString kPsetidTask = QStringLiteral("{00062003-0000-0000-c000-000000000046}");
inline const QString kPsetidAddress = QStringLiteral("{00062004-0000-0000-c000-000000000046}");
inline const QString kPsetidCommon = QStringLiteral("{00062008-0000-0000-c000-000000000046}");
inline const QString kPsetidLog = QStringLiteral("{0006200a-0000-0000-c000-000000000046}");
inline const QString kPsetidNote = QStringLiteral("{0006200e-0000-0000-c000-000000000046}");

// Named property ids start here; no named property has a lower id, so 0 can
// stand for "not in the map".
constexpr uint32_t kFirstNamedPropId = 0x8000;
constexpr uint16_t kNoNamedPropId = 0;

class CNamedPropMap
{
public:
    // A numeric record: kept when its LID is 0x8000 or more and it has a
    // property set; guidText comes without braces.
    void AddEntry(uint32_t lid, uint16_t wPropIdx, const QString& guidText);
    // A string-named record; never enters the LID lists.
    void AddNameEntry(const QString& name, uint16_t wPropIdx, const QString& guidText);
    // The property id of the first entry with this property set (braced
    // text) and LID, or kNoNamedPropId when the map has none.
    uint16_t PropIdFromLid(uint32_t lid, const QString& guid) const;
    // The property id of the first entry with this LID in any property set,
    // or kNoNamedPropId when the map has none: the id equal to such a LID
    // belongs to whatever named property the store put there, so reading it
    // would show that property under the LID's label.
    uint16_t PropIdFromLid(uint32_t lid) const;
    void RemoveAll();
    bool IsEmpty() const { return m_lids.IsEmpty() && m_names.IsEmpty(); }

    // Numeric named properties.
    CDWordList m_lids;
    CDWordList m_propIds;
    CStringList m_guids;
    // String-named properties.
    CStringList m_names;
    CDWordList m_namePropIds;
    CStringList m_nameGuids;

private:
    // First property id of each (property set, LID) pair.
    std::map<std::pair<QString, uint32_t>, uint16_t> m_firstByLid;
    // First property id of each LID, whatever its set.
    std::unordered_map<uint32_t, uint16_t> m_firstAnyByLid;
};

// The GUID's 16 stored bytes as lower-case registry text without braces.
QString FormatGuidText(const uint8_t* bytes);
// Appends one GUID text per whole 16-byte GUID of the stream.
void ReadGuidStream(const uint8_t* bytes, uint32_t size, CStringList& guids);
