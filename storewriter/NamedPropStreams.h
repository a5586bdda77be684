#pragma once
// The name-to-id map node (NID 0x61) of a synthetic store: its GUID, entry
// and string streams built from records added one at a time.
#include "NodeContent.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kNameToIdMapNid = 0x61;
constexpr uint16_t kPsMapiGuidIndex = 1;
constexpr uint16_t kPsPublicStringsGuidIndex = 2;
constexpr uint16_t kFirstStreamGuidIndex = 3;

class CNamedPropStreams
{
public:
    // Appends a 16-byte GUID in stored order; returns its wGuid (3 onwards).
    uint16_t AddGuid(const std::array<uint8_t, 16>& bytes);
    void AddNumeric(uint32_t lid, uint16_t wGuid, uint16_t wPropIdx);
    // Writes the name into the string stream; returns its offset there.
    uint32_t AddString(const QString& name, uint16_t wGuid, uint16_t wPropIdx);
    // A raw record, for shapes no well-formed store has.
    void AddRecord(uint32_t dwPropertyID, uint16_t guidWord, uint16_t wPropIdx);
    // Bytes that make no whole record or GUID, appended at the end.
    std::vector<uint8_t> guidTail;
    std::vector<uint8_t> entryTail;

    CNodeContent Content() const;

private:
    std::vector<uint8_t> m_guids;
    std::vector<uint8_t> m_entries;
    std::vector<uint8_t> m_strings;
};

// PSETID_Address as stored: 04 20 06 00 00 00 00 00 C0 00 00 00 00 00 00 46.
std::array<uint8_t, 16> StoredGuidOf(uint32_t data1);
