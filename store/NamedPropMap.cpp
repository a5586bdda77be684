/*
 * Builds the name-to-id map. Each numeric record goes into three parallel lists, and into two maps
 * that keep the first property id per (property set, LID) pair and per LID. String-named records
 * fill three lists of their own. The file also formats raw 16-byte GUIDs as text.
 */
#include "store/NamedPropMap.h"

#include "platform/StringHelpers.h"

namespace {

constexpr uint32_t kGuidSize = 16;

QString Braced(const QString& guidText)
{
    return QLatin1Char('{') + guidText + QLatin1Char('}');
}

} // namespace

void CNamedPropMap::AddEntry(uint32_t lid, uint16_t wPropIdx, const QString& guidText)
{
    if (lid < kFirstNamedPropId || guidText.isEmpty())
        return;
    // The id is the record's index above 0x8000: a wPropIdx of 5 gives 0x8005.
    const uint32_t propId = kFirstNamedPropId + wPropIdx;
    // Braced, so lookups can match the braced kPsetid texts.
    const QString guid = Braced(guidText);
    m_lids.AddTail(lid);
    m_propIds.AddTail(propId);
    m_guids.AddTail(guid);
    // emplace leaves an existing key alone, so a later duplicate keeps the first id, while the
    // lists still take every record.
    m_firstByLid.emplace(std::make_pair(guid, lid), static_cast<uint16_t>(propId));
    m_firstAnyByLid.emplace(lid, static_cast<uint16_t>(propId));
}

void CNamedPropMap::AddNameEntry(const QString& name, uint16_t wPropIdx, const QString& guidText)
{
    if (name.isEmpty() || guidText.isEmpty())
        return;
    m_names.AddTail(name);
    m_namePropIds.AddTail(kFirstNamedPropId + wPropIdx);
    m_nameGuids.AddTail(Braced(guidText));
}

uint16_t CNamedPropMap::PropIdFromLid(uint32_t lid, const QString& guid) const
{
    const auto found = m_firstByLid.find(std::make_pair(guid, lid));
    return found == m_firstByLid.end() ? kNoNamedPropId : found->second;
}

uint16_t CNamedPropMap::PropIdFromLid(uint32_t lid) const
{
    const auto found = m_firstAnyByLid.find(lid);
    return found == m_firstAnyByLid.end() ? kNoNamedPropId : found->second;
}

void CNamedPropMap::RemoveAll()
{
    m_lids.RemoveAll();
    m_propIds.RemoveAll();
    m_guids.RemoveAll();
    m_names.RemoveAll();
    m_namePropIds.RemoveAll();
    m_nameGuids.RemoveAll();
    m_firstByLid.clear();
    m_firstAnyByLid.clear();
}

QString FormatGuidText(const uint8_t* b)
{
    // The first three fields are stored little-endian, the last two as bytes.
    return Format("%.2x%.2x%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x", b[3], b[2], b[1], b[0],
                  b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

void ReadGuidStream(const uint8_t* bytes, uint32_t size, CStringList& guids)
{
    // Only whole GUIDs count: a size of 40 gives two, and the last 8 bytes are ignored.
    const uint32_t count = size / kGuidSize;
    for (uint32_t k = 0; k < count; ++k)
        guids.AddTail(FormatGuidText(bytes + static_cast<size_t>(k) * kGuidSize));
}
