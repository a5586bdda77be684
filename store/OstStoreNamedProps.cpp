#include "store/OstStore.h"

#include "platform/LittleEndian.h"
#include "store/StoreText.h"

#include <span>

namespace {

constexpr uint32_t kNidNameToIdMap = 0x61;
constexpr uint16_t kPropNameidStreamGuid = 0x0002;
constexpr uint16_t kPropNameidStreamEntry = 0x0003;
constexpr uint16_t kPropNameidStreamString = 0x0004;
constexpr uint32_t kNameIdRecordSize = 8;
// wGuid 0 names no set, 1 PS_MAPI and 2 PS_PUBLIC_STRINGS; from 3 on it
// indexes the GUID stream.
constexpr uint32_t kFirstStreamGuid = 3;
constexpr uint32_t kStringLengthSize = 4;

// The name a string-named record points at: a 4-byte byte count, then that
// many bytes of UTF-16LE. Empty when it does not lie inside the stream.
QString ReadStreamName(std::span<const uint8_t> strings, uint32_t offset)
{
    if (!FitsIn(strings.size(), offset, kStringLengthSize))
        return {};
    const uint32_t length = ReadLE32(strings, offset);
    const uint64_t start = static_cast<uint64_t>(offset) + kStringLengthSize;
    if (!FitsIn(strings.size(), start, length))
        return {};
    return DecodeUtf16Le(strings.data() + start, length);
}

} // namespace

void COstStore::LoadNamedPropMap()
{
    int64_t bidData = 0;
    int64_t bidSub = 0;
    SearchNbt(m_ibNbtRoot, kNidNameToIdMap, true, bidData, bidSub);
    // A stop or a missing node keeps what an earlier load found; a load that
    // reaches the node replaces it, so loading twice never doubles entries.
    if (bidData == 0)
        return;
    CSubnodeList subnodes;
    LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
    CPropertyList props;
    CHeapBlockMap blockMap;
    ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);

    CStringList guids;
    uint32_t size = 0;
    std::vector<uint8_t> bytes = props.GetValue(kPropNameidStreamGuid, size);
    ReadGuidStream(bytes.data(), size, guids);
    uint32_t stringSize = 0;
    const std::vector<uint8_t> strings = props.GetValue(kPropNameidStreamString, stringSize);
    bytes = props.GetValue(kPropNameidStreamEntry, size);
    m_namedProps.RemoveAll();
    ReadNameIdEntries(bytes.data(), size, guids, std::span<const uint8_t>(strings.data(), stringSize));
    props.RemoveAll();
}

void COstStore::ReadNameIdEntries(const uint8_t* entries, uint32_t size, const CStringList& guids,
                                  std::span<const uint8_t> strings)
{
    const uint32_t count = size / kNameIdRecordSize;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* record = entries + static_cast<size_t>(k) * kNameIdRecordSize;
        const uint32_t dwPropertyID = ReadLE32(record);
        const uint16_t guidWord = ReadLE16(record + 4);
        const uint16_t wPropIdx = ReadLE16(record + 6);
        const uint32_t wGuid = guidWord >> 1;
        const bool stringNamed = (guidWord & 1) != 0;
        QString guid;
        if (wGuid >= kFirstStreamGuid && wGuid - kFirstStreamGuid < guids.GetCount())
            guid = guids.GetAt(wGuid - kFirstStreamGuid);
        // For a string-named record dwPropertyID is an offset into the string
        // stream, not a LID.
        if (stringNamed)
            m_namedProps.AddNameEntry(ReadStreamName(strings, dwPropertyID), wPropIdx, guid);
        else
            m_namedProps.AddEntry(dwPropertyID, wPropIdx, guid);
    }
}
