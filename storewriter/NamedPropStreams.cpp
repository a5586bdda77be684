/*
 * Builds the three streams of a name-to-id map. GUIDs are appended 16 bytes each, and every named
 * property adds an 8-byte entry record. String names go into a length-prefixed, 4-byte-aligned
 * string stream, and their record holds the name's offset there. Content copies the streams,
 * appends the raw tails to the GUID and entry streams, and returns all three as binary properties
 * of one node.
 */
#include "NamedPropStreams.h"

#include "platform/LittleEndian.h"

namespace {

constexpr uint16_t kPropGuidStream = 0x0002;
constexpr uint16_t kPropEntryStream = 0x0003;
constexpr uint16_t kPropStringStream = 0x0004;

void AppendLE32(std::vector<uint8_t>& bytes, uint32_t value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    WriteLE32(bytes.data() + at, value);
}

} // namespace

uint16_t CNamedPropStreams::AddGuid(const std::array<uint8_t, 16>& bytes)
{
    // The first added GUID gets index 3. With 32 bytes already stored, the next one gets 32 / 16 +
    // 3 = 5.
    const auto index = static_cast<uint16_t>(m_guids.size() / 16 + kFirstStreamGuidIndex);
    m_guids.insert(m_guids.end(), bytes.begin(), bytes.end());
    return index;
}

void CNamedPropStreams::AddRecord(uint32_t dwPropertyID, uint16_t guidWord, uint16_t wPropIdx)
{
    AppendLE32(m_entries, dwPropertyID);
    // The guid word takes the low 16 bits and wPropIdx the high 16 bits: guidWord 6 with wPropIdx
    // 2 gives 0x00020006.
    AppendLE32(m_entries, guidWord | (static_cast<uint32_t>(wPropIdx) << 16));
}

void CNamedPropStreams::AddNumeric(uint32_t lid, uint16_t wGuid, uint16_t wPropIdx)
{
    AddRecord(lid, static_cast<uint16_t>(wGuid << 1), wPropIdx);
}

uint32_t CNamedPropStreams::AddString(const QString& name, uint16_t wGuid, uint16_t wPropIdx)
{
    const auto offset = static_cast<uint32_t>(m_strings.size());
    const std::vector<uint8_t> text = EncodeUtf16Le(name);
    AppendLE32(m_strings, static_cast<uint32_t>(text.size()));
    m_strings.insert(m_strings.end(), text.begin(), text.end());
    // A 3-character name takes 4 + 6 bytes and gets 2 zero bytes, so the next name starts on a
    // 4-byte boundary.
    while (m_strings.size() % 4 != 0)
        m_strings.push_back(0);
    // The low bit set marks a string name; numeric names keep it clear.
    AddRecord(offset, static_cast<uint16_t>((wGuid << 1) | 1), wPropIdx);
    return offset;
}

CNodeContent CNamedPropStreams::Content() const
{
    CNodeContent node;
    std::vector<uint8_t> guids = m_guids;
    guids.insert(guids.end(), guidTail.begin(), guidTail.end());
    std::vector<uint8_t> entries = m_entries;
    entries.insert(entries.end(), entryTail.begin(), entryTail.end());
    node.SetBinary(kPropGuidStream, guids);
    node.SetBinary(kPropEntryStream, entries);
    node.SetBinary(kPropStringStream, m_strings);
    return node;
}

std::array<uint8_t, 16> StoredGuidOf(uint32_t data1)
{
    std::array<uint8_t, 16> bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    // Only the first four bytes take data1, little-endian; the other twelve stay as the fixed
    // pattern.
    WriteLE32(bytes.data(), data1);
    return bytes;
}
