// Table contexts: a heap whose user root is the TCINFO, with the row index as
// a BTH of row ID to row number and the rows as a matrix of fixed-size rows
// (cells of 8 and 4 bytes, then 2, then 1, then the cell existence bits).
#include "StoreBuilder.h"

#include "platform/LittleEndian.h"

#include <algorithm>

namespace {

// Written as the first TCINFO byte and passed to the heap's Finish along with the TCINFO's HID.
constexpr uint8_t kClientTableContext = 0x7C;
constexpr uint8_t kBthSignature = 0xB5;
constexpr uint32_t kBthHeaderSize = 8;
// Low five bits of a subnode NID; the rest is m_nextLtpIndex, so index 3 gives (3 << 5) | 0x1F =
// 0x7F.
constexpr uint32_t kNidTypeLtp = 0x1F;
// Column count, the three cell-group ends, the row size, the row index HID and the rows HNID take
// bytes 0 to 17; the rest stays zero.
constexpr uint32_t kTcInfoFixedSize = 22;
// Per column: the 32-bit tag (id << 16 | type), the 16-bit cell offset, then one byte of cell size
// and one of existence bit index.
constexpr uint32_t kColumnDescSize = 8;
// Rows never span blocks: each block of the matrix holds as many whole rows
// as the largest data block of the layout does.
constexpr uint32_t kRowMatrixBlockBytes = 8176;
// The 4K layout's counterpart of the value above.
constexpr uint32_t kRowMatrixBlockBytes4K = 65512;
// Passed to the heap writer in place of 11 when the layout is 4K.
constexpr uint32_t kTableHidIndexBits4K = 14;

// The listed types get 1-, 2-, 4- or 8-byte cells; any other type falls to the default branch.
uint32_t CellSize(uint16_t type)
{
    switch (type) {
    case 0x000B: return 1;
    case 0x0002: return 2;
    case 0x0003: case 0x0004: case 0x000A: return 4;
    case 0x0005: case 0x0006: case 0x0007: case 0x0014: case 0x0040: return 8;
    default: return 4; // variable size: the HNID of the value
    }
}

// True exactly for the types that reach CellSize's default branch, so an unlisted type is stored
// as a reference, never inline.
bool IsVariableType(uint16_t type)
{
    return CellSize(type) == 4 && type != 0x0003 && type != 0x0004 && type != 0x000A;
}

// ibData is the cell's byte offset in a row, cbData its width, iBit its bit in the row's trailing
// existence bitmap.
struct PlacedColumn
{
    CTableColumn column;
    uint16_t ibData = 0;
    uint8_t cbData = 0;
    uint8_t iBit = 0;
};

} // namespace

// Subnodes collected while writing (big values, a row matrix in blocks) get a subnode tree only if
// there are any; otherwise bidSub is 0.
uint64_t CStoreBuilder::AddTableNode(uint32_t nid, uint32_t parentNid, const CTableContent& table)
{
    std::vector<SubnodeEntry> subnodes;
    const uint64_t bidData = WriteTableContext(table, subnodes);
    AddNodeEntry(nid, bidData, subnodes.empty() ? 0 : AddSubnodeTree(subnodes), parentNid);
    return bidData;
}

// An empty value yields HNID 0 and allocates nothing; a value above maxHeapValue becomes its own
// data block under a new subnode NID; anything else is a heap allocation.
uint32_t CStoreBuilder::PlaceCellValue(const CNodeProperty& prop, CHeapWriter& heap,
                                       std::vector<SubnodeEntry>& subnodes)
{
    if (prop.value.empty())
        return 0;
    if (prop.value.size() > m_options.maxHeapValue) {
        const uint32_t nid = (m_nextLtpIndex++ << 5) | kNidTypeLtp;
        subnodes.push_back({nid, AddData(prop.value), 0});
        return nid;
    }
    return heap.Allocate(prop.value);
}

uint32_t CStoreBuilder::WriteRowMatrix(const std::vector<uint8_t>& matrix, uint32_t rowSize, const CTableContent& table,
                                       uint32_t bitmapOffset, CHeapWriter& heap, std::vector<SubnodeEntry>& subnodes)
{
    // Repeated rows copy the last real row, so with no real rows none are made.
    const uint64_t repeated = matrix.empty() ? 0 : uint64_t(table.repeatedRows) * rowSize;
    const uint64_t total = matrix.size() + repeated + uint64_t(table.blankRows) * rowSize;
    // The bytes [at, end) of the matrix, repeated and blank rows made as
    // they are reached.
    auto bytes = [&](uint64_t at, uint64_t end) {
        // at and end are always row boundaries: total and perBlock are both multiples of rowSize.
        std::vector<uint8_t> part(end - at, 0);
        for (uint64_t row = at; row < end; row += rowSize) {
            uint8_t* out = part.data() + (row - at);
            if (row < matrix.size()) {
                std::copy_n(matrix.begin() + static_cast<std::ptrdiff_t>(row), rowSize, out);
            } else if (row < matrix.size() + repeated) {
                std::copy_n(matrix.end() - rowSize, rowSize, out);
                // The row ID cell sits at offset 0 and is overwritten with the row's number: three
                // 20-byte rows then two repeats give IDs 3 and 4 at offsets 60 and 80.
                WriteLE32(out, static_cast<uint32_t>(row / rowSize));
            } else {
                WriteLE32(out, static_cast<uint32_t>(row / rowSize));
                // Only the first existence bit is set, the row ID column's, so the version cell
                // reads as absent.
                out[bitmapOffset] = 0x80;
            }
        }
        return part;
    };
    // An empty table stores no matrix and its TCINFO holds HNID 0.
    if (total == 0)
        return 0;
    // A matrix that fits the heap's value limit stays in one heap allocation.
    if (total <= m_options.maxHeapValue)
        return heap.Allocate(bytes(0, total));
    const uint32_t blockBytes = m_options.layout == StoreLayout::Unicode4K ? kRowMatrixBlockBytes4K : kRowMatrixBlockBytes;
    // Whole rows per block, at least one: rowSize 20 gives 8176 / 20 = 408 rows, 8160 bytes per
    // block.
    const size_t perBlock = std::max<size_t>(1, blockBytes / rowSize) * rowSize;
    std::vector<uint64_t> leaves;
    std::vector<uint64_t> sizes;
    for (uint64_t at = 0; at < total; at += perBlock) {
        const uint64_t end = std::min<uint64_t>(total, at + perBlock);
        leaves.push_back(AddBlock(bytes(at, end)));
        sizes.push_back(end - at);
    }
    // One block needs no data tree; its BID serves directly.
    const uint64_t bid = leaves.size() == 1 ? leaves.front() : AddDataTree(leaves, sizes);
    const uint32_t nid = (m_nextLtpIndex++ << 5) | kNidTypeLtp;
    subnodes.push_back({nid, bid, 0});
    return nid;
}

uint64_t CStoreBuilder::WriteTableContext(const CTableContent& table, std::vector<SubnodeEntry>& subnodes)
{
    // Row ID and row version open the row as cells 0 and 1; the other
    // cells follow by size, widest first.
    std::vector<PlacedColumn> placed;
    for (const CTableColumn& column : table.columns)
        placed.push_back({column, 0, static_cast<uint8_t>(CellSize(column.type)), 0});
    // Stable, so columns of equal width keep the order they were added in.
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedColumn& a, const PlacedColumn& b) {
        const bool aFirst = a.column.id == kPropLtpRowId || a.column.id == kPropLtpRowVersion;
        const bool bFirst = b.column.id == kPropLtpRowId || b.column.id == kPropLtpRowVersion;
        if (aFirst != bFirst)
            return aFirst;
        if (aFirst)
            return a.column.id < b.column.id;
        return a.cbData > b.cbData;
    });
    uint16_t at = 0;
    uint16_t ends[3] = {0, 0, 0}; // after the 8/4-byte, 2-byte and 1-byte cells
    // Widths descend after the sort, so each ends entry marks where that width group stops; iBit
    // follows the sorted order, giving the row ID bit 0.
    for (size_t i = 0; i < placed.size(); ++i) {
        placed[i].ibData = at;
        placed[i].iBit = static_cast<uint8_t>(i);
        at = static_cast<uint16_t>(at + placed[i].cbData);
        ends[0] = placed[i].cbData >= 4 ? at : ends[0];
        ends[1] = placed[i].cbData >= 2 ? at : ends[1];
        ends[2] = at;
    }
    // Keeps the three ends ascending, so a missing group has zero length.
    ends[1] = std::max(ends[1], ends[0]);
    ends[2] = std::max(ends[2], ends[1]);
    // Cells then one existence bit per column, rounded up: widths 8, 4, 4, 2, 1 give 19 + 1 = 20
    // bytes.
    const uint32_t rowSize = ends[2] + static_cast<uint32_t>((placed.size() + 7) / 8);

    CHeapWriter heap(m_options.maxHeapBlock, m_options.layout == StoreLayout::Unicode4K ? kTableHidIndexBits4K : 11);
    // The TCINFO and row index header are reserved now and filled by Replace once the root and the
    // rows HNID are known.
    const uint32_t tcInfo = heap.Allocate(std::vector<uint8_t>(kTcInfoFixedSize + kColumnDescSize * placed.size(), 0));
    const uint32_t rowIndexHeader = heap.Allocate(std::vector<uint8_t>(kBthHeaderSize, 0));

    // Rows in the order given; the row index is sorted by row ID.
    std::vector<uint8_t> matrix(table.rows.size() * rowSize, 0);
    std::vector<std::pair<uint32_t, uint32_t>> rowIds;
    // A property the row lacks leaves its cell zero and its bit clear.
    for (size_t r = 0; r < table.rows.size(); ++r) {
        uint8_t* row = matrix.data() + r * rowSize;
        for (const PlacedColumn& cell : placed) {
            const auto& props = table.rows[r].properties;
            const auto prop = std::find_if(props.begin(), props.end(),
                                           [&](const CNodeProperty& p) { return p.id == cell.column.id; });
            if (prop == props.end())
                continue;
            if (IsVariableType(cell.column.type)) {
                WriteLE32(row + cell.ibData, PlaceCellValue(*prop, heap, subnodes));
            } else {
                // Fixed-size values are cut or zero-padded to the cell width.
                std::vector<uint8_t> value = prop->value;
                value.resize(cell.cbData, 0);
                std::copy(value.begin(), value.end(), row + cell.ibData);
            }
            // Bits run from the high bit of each byte: iBit 9 sets 0x40 in the bitmap's second
            // byte.
            row[ends[2] + cell.iBit / 8] |= static_cast<uint8_t>(0x80 >> (cell.iBit % 8));
        }
        // The row ID is read back from cell 0, so the index matches what the matrix holds.
        rowIds.emplace_back(ReadLE32(row), static_cast<uint32_t>(r));
    }
    std::sort(rowIds.begin(), rowIds.end());
    // Index entries map a 4-byte row ID to a row number of 2 bytes in ANSI stores and 4 otherwise.
    const uint32_t cbEnt = IsAnsi() ? 2 : 4;
    std::vector<std::vector<uint8_t>> records;
    for (const auto& [rowId, index] : rowIds) {
        std::vector<uint8_t> record(4 + cbEnt, 0);
        WriteLE32(record.data(), rowId);
        if (IsAnsi())
            WriteLE16(record.data() + 4, static_cast<uint16_t>(index));
        else
            WriteLE32(record.data() + 4, index);
        records.push_back(std::move(record));
    }
    uint8_t levels = 0;
    // Builds the BTH over records with 4-byte keys and reports its depth in levels.
    const uint32_t root = WriteBthRecords(records, heap, levels, 4);
    std::vector<uint8_t> bth(kBthHeaderSize, 0);
    // Header bytes: signature, key size, entry size, levels, then the root HID at offset 4.
    bth[0] = kBthSignature;
    bth[1] = 4;
    bth[2] = static_cast<uint8_t>(cbEnt);
    bth[3] = levels;
    WriteLE32(bth.data() + 4, root);
    heap.Replace(rowIndexHeader, std::move(bth));
    // Written after the index, so the matrix's heap values and subnode follow the index's.
    const uint32_t hnidRows = WriteRowMatrix(matrix, rowSize, table, ends[2], heap, subnodes);

    // Column descriptions in tag order.
    std::vector<PlacedColumn> described = placed;
    // Descriptions sort by tag while row offsets keep the width order.
    std::sort(described.begin(), described.end(), [](const PlacedColumn& a, const PlacedColumn& b) {
        return ((uint32_t(a.column.id) << 16) | a.column.type) < ((uint32_t(b.column.id) << 16) | b.column.type);
    });
    std::vector<uint8_t> info(kTcInfoFixedSize + kColumnDescSize * placed.size(), 0);
    info[0] = kClientTableContext;
    info[1] = static_cast<uint8_t>(placed.size());
    WriteLE16(info.data() + 2, ends[0]);
    WriteLE16(info.data() + 4, ends[1]);
    WriteLE16(info.data() + 6, ends[2]);
    WriteLE16(info.data() + 8, static_cast<uint16_t>(rowSize));
    WriteLE32(info.data() + 10, rowIndexHeader);
    WriteLE32(info.data() + 14, hnidRows);
    for (size_t i = 0; i < described.size(); ++i) {
        uint8_t* desc = info.data() + kTcInfoFixedSize + kColumnDescSize * i;
        WriteLE32(desc, (uint32_t(described[i].column.id) << 16) | described[i].column.type);
        WriteLE16(desc + 4, described[i].ibData);
        desc[6] = described[i].cbData;
        desc[7] = described[i].iBit;
    }
    heap.Replace(tcInfo, std::move(info));
    // The TCINFO is named as the heap's user root; the returned BID is the node's data block.
    return StoreHeapBlocks(heap.Finish(kClientTableContext, tcInfo));
}
