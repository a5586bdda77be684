#include "store/OstStore.h"

#include "platform/BinaryFile.h"
#include "platform/LittleEndian.h"
#include "platform/ShownText.h"
#include "platform/SpillBuffer.h"
#include "store/HeapReaders.h"
#include "store/StoreIds.h"

#include <QFile>

#include <utility>

namespace {

constexpr uint8_t kHeapSignature = 0xEC;
constexpr uint8_t kPropertyContextSignature = 0xBC;
constexpr uint8_t kBthSignature = 0xB5;
constexpr uint32_t kMinHeapLength = 16;
constexpr uint32_t kBthHeaderSize = 8;
constexpr uint32_t kIndexRecordSize = 6;
constexpr int kMaxBthDepth = 8;
constexpr uint16_t kPropTransportHeaders = 0x007D;
constexpr uint16_t kPropAttachDataBin = 0x3701;
constexpr uint32_t kSubnodeHnidMask = 0xF;

// The texts a Find or a report reads of each message. A long recipient list
// (or subject, or sender) lies in a subnode; skipping it would leave the
// message unmatched and uncounted.
bool IsSearchedText(uint16_t propId)
{
    switch (propId) {
    case 0x001A:  // message class
    case 0x0037:  // subject
    case 0x003D:  // subject prefix
    case 0x0C1A:  // sender name
    case 0x0C1F:  // sender address
    case 0x0E04:  // display to
    case 0x8235:  // sender's SMTP text
        return true;
    default:
        return false;
    }
}

// The texts a listed row shows: its subject and its sender. A long one lies
// in a subnode; the row shows only its start (platform/ShownText.h), so no
// more is read than that start, its mark and a subject's two prefix units.
bool IsListedText(uint16_t propId)
{
    switch (propId) {
    case 0x0037:  // subject
    case 0x003D:  // subject prefix
    case 0x0C1A:  // sender name
    case 0x0C1F:  // sender address
    case 0x8235:  // sender's SMTP text
        return true;
    default:
        return false;
    }
}
constexpr uint64_t kListedTextBytes = 2 * (kShownLineLength + 3);

bool IsInlineType(uint16_t type)
{
    return type <= 0x0004 || type == 0x000A || type == 0x000B;
}

// The bounds of heap block k inside the gathered buffer.
bool BlockBounds(const CHeapBlockMap* blockMap, uint32_t k, uint64_t length, uint64_t& begin, uint64_t& end)
{
    const size_t count = blockMap ? blockMap->GetCount() : 0;
    if (k > 0 && count <= k)
        return false;
    begin = count > k ? blockMap->GetAt(k) : 0;
    end = count > k + 1 ? blockMap->GetAt(k + 1) : length;
    return begin <= end && end <= length;
}

} // namespace

void COstStore::ReadNodeProperties(uint64_t bidData, CPropertyList& props, const CSubnodeList& subnodes,
                                   CHeapBlockMap& blockMap)
{
    // The node's bytes go into a buffer the store keeps from one item to the
    // next: a new one of a kilobyte or more per item is an allocation for
    // which the allocator first merges every small chunk freed meanwhile. A
    // read within this one's parsing has a buffer of its own.
    std::vector<uint8_t> buffer = std::exchange(m_nodeBlockBuffer, {});
    buffer.clear();
    CBlockRef block;
    if (FetchBlock(bidData, buffer, block)) {
        uint64_t length = static_cast<uint64_t>(block.cb);
        DecodeBlock(buffer, length, bidData, &blockMap, &block);
        ParsePropertyContext(buffer.data(), length, props, subnodes, &blockMap, false);
    }
    if (buffer.capacity() <= kKeptNodeBufferBytes)
        m_nodeBlockBuffer = std::move(buffer);
}

bool COstStore::ResolveHid(uint64_t length, const uint8_t* buffer, uint16_t ibHnpm, uint32_t hid,
                           const CHeapBlockMap* blockMap, uint32_t& start, uint32_t& end) const
{
    start = end = 0;
    const uint32_t index = HidIndex(hid);
    const uint32_t k = HidBlockIndex(hid);
    uint64_t begin = 0;
    uint64_t blockEnd = 0;
    if (index == 0 || !BlockBounds(blockMap, k, length, begin, blockEnd))
        return false;
    if (k > 0) {
        if (begin + 2 > blockEnd)
            return false;
        ibHnpm = ReadLE16(buffer + begin);
    }
    const uint64_t map = begin + ibHnpm;
    if (map + 4 > blockEnd || index > ReadLE16(buffer + map))
        return false;
    const uint64_t p = map + 2ull * index;
    if (p + 6 > blockEnd)
        return false;
    const uint16_t s = ReadLE16(buffer + p + 2);
    const uint16_t e = ReadLE16(buffer + p + 4);
    if (e <= s || begin + e > blockEnd)
        return false;
    start = static_cast<uint32_t>(begin + s);
    end = static_cast<uint32_t>(begin + e);
    return true;
}

void COstStore::ParsePropertyContext(const uint8_t* buffer, uint64_t length, CPropertyList& props,
                                     const CSubnodeList& subnodes, const CHeapBlockMap* blockMap, bool headersOnly)
{
    if (length < kMinHeapLength || buffer[2] != kHeapSignature)
        return;
    const uint16_t ibHnpm = ReadLE16(buffer);
    if (ibHnpm + 4ull > length)
        return;
    const uint16_t cAlloc = ReadLE16(buffer + ibHnpm);
    if (ibHnpm + 2ull * cAlloc + 6 > length)
        return;
    const CInt16List kept = ReadHnPageMap(ibHnpm, buffer + ibHnpm + 4, cAlloc + 1u);
    if (buffer[3] != kPropertyContextSignature || kept.GetCount() < 3)
        return;
    const uint64_t h = kept.GetHead();
    if (h + kBthHeaderSize >= length || h + kBthHeaderSize >= ibHnpm)
        return;
    if (buffer[h] != kBthSignature || buffer[h + 1] != 2 || buffer[h + 2] != 6)
        return;
    CBthRecords records;
    std::unordered_set<uint32_t> visited;
    ReadBthLevel(buffer, length, ibHnpm, ReadLE32(buffer + h + 4), buffer[h + 3], blockMap, records, visited, 0);
    for (size_t i = 0; i < records.propIds.GetCount(); ++i)
        AddPropertyRecord(buffer, length, ibHnpm, records.propIds.GetAt(i), records.propTypes.GetAt(i),
                          records.hnids.GetAt(i), props, subnodes, blockMap, headersOnly);
}

// Index levels of a large BTH are descended to their leaves; only leaf records
// are properties.
void COstStore::ReadBthLevel(const uint8_t* buffer, uint64_t length, uint16_t ibHnpm, uint32_t hid, int levels,
                             const CHeapBlockMap* blockMap, CBthRecords& records,
                             std::unordered_set<uint32_t>& visited, int depth)
{
    uint32_t start = 0;
    uint32_t end = 0;
    if (depth > kMaxBthDepth || !visited.insert(hid).second
        || !ResolveHid(length, buffer, ibHnpm, hid, blockMap, start, end))
        return;
    if (levels == 0) {
        ReadBthRecords(buffer + start, end - start, records.propIds, records.propTypes, records.hnids);
        return;
    }
    for (uint64_t pos = start; pos + kIndexRecordSize <= end; pos += kIndexRecordSize)
        ReadBthLevel(buffer, length, ibHnpm, ReadLE32(buffer + pos + 2), levels - 1, blockMap, records, visited,
                     depth + 1);
}

void COstStore::AddPropertyRecord(const uint8_t* buffer, uint64_t length, uint16_t ibHnpm, uint16_t propId,
                                  uint16_t propType, uint32_t hnid, CPropertyList& props,
                                  const CSubnodeList& subnodes, const CHeapBlockMap* blockMap, bool headersOnly)
{
    if (IsInlineType(propType)) {
        uint8_t inlineValue[4];
        WriteLE32(inlineValue, hnid);
        props.AddValue(propId, propType, inlineValue, 4);
        return;
    }
    if ((hnid & kSubnodeHnidMask) == kSubnodeHnidMask) {
        // The listing wants only the From field of the transport headers; a
        // search also reads the texts it matches, whole.
        if (!headersOnly || (m_bSearchMode && IsSearchedText(propId)))
            AddSubnodeValue(propId, propType, hnid, props, subnodes, UINT64_MAX);
        else if (propId == kPropTransportHeaders)
            AddSubnodeValue(propId, propType, hnid, props, subnodes, kSummaryHeadersLimit);
        else if (IsListedText(propId))
            AddSubnodeValue(propId, propType, hnid, props, subnodes, kListedTextBytes);
        return;
    }
    uint32_t start = 0;
    uint32_t end = 0;
    if (hnid != 0 && ResolveHid(length, buffer, ibHnpm, hnid, blockMap, start, end))
        props.AddValue(propId, propType, buffer + start, end - start);
}

void COstStore::AddSubnodeValue(uint16_t propId, uint16_t propType, uint32_t hnid, CPropertyList& props,
                                const CSubnodeList& subnodes, uint64_t limit)
{
    if (propId == kPropAttachDataBin) {
        // The attachment's bytes stay in the store; the item keeps the subnode's
        // NID so they can be fetched when asked for.
        uint8_t nid[4];
        WriteLE32(nid, hnid);
        props.AddValue(propId, propType, nid, 4);
        props.tail->bSubnodeRef = true;
        return;
    }
    if (subnodes.FindRow(hnid) < 0)
        return;
    CSpillBuffer value(HoldsValuesInMemory() ? kHeldValueLimit : 0, [this] { return NewTempDataPath(); });
    uint64_t bidSub = 0;
    FindSubnode(hnid, subnodes, value, bidSub, limit);
    if (value.Path().isEmpty()) {
        if (value.Size() != 0)
            props.AddHeld(propId, propType, value.Bytes());
        return;
    }
    // A value file that could not take every byte keeps what it got.
    CBinaryFile& file = value.File();
    if (!file.IsOpen())
        return;
    const uint64_t size = file.GetLength();
    file.Close();
    if (size == 0)
        QFile::remove(value.Path());
    else
        props.Add(propId, propType, value.Path());
}
