/*
 * Turns node descriptions into stored blocks and keeps a table of nodes by NID. A node's children
 * are written first. Then comes its property context, a heap holding a BTH of 8-byte property
 * records, and last a subnode tree over the children. Each block goes either to a sink as soon as
 * it is made or into an in-memory map by BID. Data too large for one block becomes leaves under an
 * XBLOCK or XXBLOCK. Deleting a node moves its entry aside and marks its blocks as unlisted.
 */
#include "StoreBuilder.h"

#include "HeapWriter.h"
#include "platform/LittleEndian.h"
#include "store/BlockCrypt.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr uint8_t kBtypeDataTree = 0x01;
constexpr uint8_t kBtypeSubnode = 0x02;
constexpr uint32_t kMaxBlockBytes = 65536;
constexpr uint8_t kClientPropertyContext = 0xBC;
constexpr uint8_t kBthSignature = 0xB5;
constexpr uint32_t kBthHeaderSize = 8;
constexpr uint32_t kBthRecordSize = 8;
constexpr uint32_t kNidTypeLtp = 0x1F;
constexpr size_t kMaxHeapAllocation = 3580;

bool IsInlineType(uint16_t type)
{
    // These types fit the record's 4-byte HNID slot themselves. Every other type goes to the heap
    // or to a subnode.
    return type <= 0x0004 || type == 0x000A || type == 0x000B;
}

void PutBid(std::vector<uint8_t>& out, uint64_t value, bool ansi)
{
    const size_t at = out.size();
    out.resize(at + (ansi ? 4 : 8));
    if (ansi)
        WriteLE32(out.data() + at, static_cast<uint32_t>(value));
    else
        WriteLE64(out.data() + at, value);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    // zlib at its fastest level. An empty result on failure makes the caller keep the raw bytes.
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace

CStoreBuilder::CStoreBuilder(const CStoreBuilderOptions& options)
    : m_options(options)
{
}

uint64_t CStoreBuilder::NewBid(bool internal)
{
    // The index is shifted past two low bits, and bit 1 marks an internal block. Index 5 gives
    // 0x14 for data and 0x16 for internal.
    return (m_nextBidIndex++ << 2) | (internal ? 2 : 0);
}

// Data blocks are compressed (4K files, when it shrinks them) and then
// encoded; internal blocks are stored as they are.
void CStoreBuilder::AddBlockAs(uint64_t bid, std::vector<uint8_t> bytes)
{
    StoredBlock block;
    // Recorded before compression, so trailers and BBT entries keep the original size.
    block.cbInflated = static_cast<uint32_t>(bytes.size());
    const bool internal = (bid & 2) != 0;
    // Compression applies only to 4K data blocks with the option set, and is kept only when it
    // shrinks the block. A 100-byte block that packs to 120 bytes stays raw.
    if (!internal && m_options.compress && m_options.layout == StoreLayout::Unicode4K) {
        std::vector<uint8_t> packed = Compress(bytes);
        if (!packed.empty() && packed.size() < bytes.size())
            bytes = std::move(packed);
    }
    // Encoding is keyed by the BID's low 32 bits. Internal blocks such as data trees and subnode
    // blocks stay unencoded.
    if (!internal && m_options.crypt != 0)
        CryptEncode(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bid), m_options.crypt);
    // With a sink set, the block is handed on and is not kept in m_blocks.
    if (m_sink) {
        m_sink->PutBlock(bid, bytes, block.cbInflated);
        return;
    }
    block.bytes = std::move(bytes);
    m_blocks[bid] = std::move(block);
}

uint64_t CStoreBuilder::AddBlock(std::vector<uint8_t> bytes, bool internal)
{
    const uint64_t bid = NewBid(internal);
    AddBlockAs(bid, std::move(bytes));
    return bid;
}

uint32_t CStoreBuilder::TreeCapacity() const
{
    // The block size, capped at 65536, minus the 8-byte header, divided by the BID size. 65536
    // gives 8191 entries in Unicode and 16382 in ANSI.
    const uint32_t fit = (std::min(m_options.maxDataBlock, kMaxBlockBytes) - 8) / BidSize();
    return m_options.maxTreeEntries ? std::min(m_options.maxTreeEntries, fit) : fit;
}

uint64_t CStoreBuilder::AddData(const std::vector<uint8_t>& data)
{
    // Data up to maxDataBlock, empty data included, is one plain block with no tree.
    if (data.size() <= m_options.maxDataBlock)
        return AddBlock(data);
    std::vector<uint64_t> leaves;
    std::vector<uint64_t> sizes;
    // The last piece may be shorter: 10000 bytes at 8176 per block give pieces of 8176 and 1824
    // bytes.
    for (size_t at = 0; at < data.size(); at += m_options.maxDataBlock) {
        const size_t end = std::min(data.size(), at + m_options.maxDataBlock);
        leaves.push_back(AddBlock(std::vector<uint8_t>(data.begin() + at, data.begin() + end)));
        sizes.push_back(end - at);
    }
    return AddDataTree(leaves, sizes);
}

uint64_t CStoreBuilder::AddDataFrom(uint64_t size, const DataReader& read)
{
    std::vector<uint64_t> leaves;
    std::vector<uint64_t> sizes;
    // The at == 0 term stores an empty block for size 0. A failed read returns 0, and blocks
    // already added stay added.
    for (uint64_t at = 0; at < size || at == 0; at += m_options.maxDataBlock) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(size - at, m_options.maxDataBlock));
        std::vector<uint8_t> block(count);
        if (count > 0 && !read(at, block.data(), count))
            return 0;
        const uint64_t bid = AddBlock(std::move(block));
        // A size within one block returns that leaf's BID without building a tree.
        if (size <= m_options.maxDataBlock)
            return bid;
        leaves.push_back(bid);
        sizes.push_back(count);
    }
    return AddDataTree(leaves, sizes);
}

// An XBLOCK over the leaves, or an XXBLOCK over XBLOCKs when they do not fit.
// Each tree block counts the bytes below itself: an XBLOCK under an XXBLOCK
// holds its own leaves' total, not the node's (readers check the sums).
uint64_t CStoreBuilder::AddDataTree(const std::vector<uint64_t>& leafBids, const std::vector<uint64_t>& leafSizes)
{
    auto makeTree = [&](uint8_t level, const std::vector<uint64_t>& bids, size_t from, size_t to, uint64_t total) {
        // The tree block is btype, level, entry count and byte total, followed by the BIDs, stored
        // as an internal block.
        std::vector<uint8_t> bytes(8, 0);
        bytes[0] = kBtypeDataTree;
        bytes[1] = level;
        WriteLE16(bytes.data() + 2, static_cast<uint16_t>(to - from));
        WriteLE32(bytes.data() + 4, static_cast<uint32_t>(total));
        for (size_t i = from; i < to; ++i)
            PutBid(bytes, bids[i], IsAnsi());
        return AddBlock(std::move(bytes), true);
    };
    auto sizeOf = [&](size_t from, size_t to) {
        uint64_t total = 0;
        for (size_t i = from; i < to; ++i)
            total += leafSizes[i];
        return total;
    };
    const uint32_t capacity = TreeCapacity();
    if (leafBids.size() <= capacity)
        return makeTree(1, leafBids, 0, leafBids.size(), sizeOf(0, leafBids.size()));
    std::vector<uint64_t> xblocks;
    // Each group of capacity leaves gets an XBLOCK with its own group's total. For example, 20000
    // leaves at 8191 per block give 3 XBLOCKs, and the XXBLOCK holds the grand total.
    for (size_t at = 0; at < leafBids.size(); at += capacity) {
        const size_t end = std::min(leafBids.size(), at + capacity);
        xblocks.push_back(makeTree(1, leafBids, at, end, sizeOf(at, end)));
    }
    return makeTree(2, xblocks, 0, xblocks.size(), sizeOf(0, leafBids.size()));
}

uint64_t CStoreBuilder::AddTreeBlock(uint8_t level, const std::vector<uint64_t>& bids, uint32_t lcbTotal)
{
    std::vector<uint8_t> bytes(8, 0);
    bytes[0] = kBtypeDataTree;
    bytes[1] = level;
    WriteLE16(bytes.data() + 2, static_cast<uint16_t>(bids.size()));
    // The caller supplies lcbTotal, and it is written exactly as given.
    WriteLE32(bytes.data() + 4, lcbTotal);
    for (uint64_t bid : bids)
        PutBid(bytes, bid, IsAnsi());
    return AddBlock(std::move(bytes), true);
}

uint32_t CStoreBuilder::SubnodeLeafCapacity() const
{
    // Each leaf entry takes 12 bytes in ANSI and 24 in Unicode: 65528 / 24 gives 2730 entries.
    const uint32_t fit = (std::min(m_options.maxDataBlock, kMaxBlockBytes) - 8) / (IsAnsi() ? 12 : 24);
    return m_options.maxSubnodeLeaf ? std::min(m_options.maxSubnodeLeaf, fit) : fit;
}

uint64_t CStoreBuilder::AddSubnodeTree(std::vector<SubnodeEntry> entries, uint64_t asBid)
{
    // Sorted by NID so that both the leaves and the index above them are in ascending key order.
    // The vector is taken by value, so the caller's order is left as it was.
    std::sort(entries.begin(), entries.end(), [](const SubnodeEntry& a, const SubnodeEntry& b) { return a.nid < b.nid; });
    auto header = [&](uint8_t level, size_t count) {
        std::vector<uint8_t> bytes(IsAnsi() ? 4 : 8, 0);
        bytes[0] = kBtypeSubnode;
        bytes[1] = level;
        WriteLE16(bytes.data() + 2, static_cast<uint16_t>(count));
        return bytes;
    };
    auto store = [&](std::vector<uint8_t> bytes, uint64_t bid) {
        // A zero BID takes a new internal BID. Otherwise the block is stored under the BID the
        // caller reserved.
        if (bid == 0)
            return AddBlock(std::move(bytes), true);
        AddBlockAs(bid, std::move(bytes));
        return bid;
    };
    auto makeLeaf = [&](size_t from, size_t to, uint64_t bid) {
        std::vector<uint8_t> bytes = header(0, to - from);
        for (size_t i = from; i < to; ++i) {
            PutBid(bytes, entries[i].nid, IsAnsi());
            PutBid(bytes, entries[i].bidData, IsAnsi());
            PutBid(bytes, entries[i].bidSub, IsAnsi());
        }
        return store(std::move(bytes), bid);
    };
    const uint32_t capacity = SubnodeLeafCapacity();
    if (entries.size() <= capacity)
        return makeLeaf(0, entries.size(), asBid);
    // The index holds each leaf's first NID and its BID. 6000 entries at 2730 per leaf give a
    // count of 3. The leaves get fresh BIDs, and only the top block takes asBid.
    std::vector<uint8_t> top = header(1, (entries.size() + capacity - 1) / capacity);
    for (size_t at = 0; at < entries.size(); at += capacity) {
        PutBid(top, entries[at].nid, IsAnsi());
        PutBid(top, makeLeaf(at, std::min(entries.size(), at + capacity), 0), IsAnsi());
    }
    return store(std::move(top), asBid);
}

std::pair<uint64_t, uint64_t> CStoreBuilder::WriteNodeContent(const CNodeContent& content)
{
    const WrittenNode node = WriteNode(content);
    return {node.bidData, node.bidSub};
}

uint64_t CStoreBuilder::AddNode(uint32_t nid, uint32_t parentNid, const CNodeContent& content)
{
    const WrittenNode node = WriteNode(content);
    AddNodeEntry(nid, node.bidData, node.bidSub, parentNid);
    return node.bidData;
}

void CStoreBuilder::AddNodeEntry(uint32_t nid, uint64_t bidData, uint64_t bidSub, uint32_t parentNid)
{
    // Assigning to the map replaces any earlier entry with the same NID.
    m_nodes[nid] = {bidData, bidSub, parentNid};
}

void CStoreBuilder::DeleteNode(uint32_t nid)
{
    const auto found = m_nodes.find(nid);
    // An unknown NID is ignored.
    if (found == m_nodes.end())
        return;
    // The entry moves to m_deletedNodes, and its data and subnode BIDs go into m_unlistedBids.
    m_deletedNodes[nid] = found->second;
    m_unlistedBids.insert(found->second.bidData);
    if (found->second.bidSub != 0)
        m_unlistedBids.insert(found->second.bidSub);
    m_nodes.erase(found);
}

CStoreBuilder::WrittenNode CStoreBuilder::WriteNode(const CNodeContent& content)
{
    std::vector<SubnodeEntry> subnodes;
    // Children are written first, recursively, so their BIDs exist before this node's subnode tree
    // is built.
    for (const CNodeContent::Child& child : content.children) {
        if (child.node) {
            const WrittenNode written = WriteNode(*child.node);
            subnodes.push_back({child.nid, written.bidData, written.bidSub});
        } else if (child.table) {
            std::vector<SubnodeEntry> tableSubnodes;
            const uint64_t bidData = WriteTableContext(*child.table, tableSubnodes);
            // A table context may place large values in subnodes of its own, and these form the
            // table's own subnode tree.
            subnodes.push_back({child.nid, bidData, tableSubnodes.empty() ? 0 : AddSubnodeTree(tableSubnodes)});
        } else {
            subnodes.push_back({child.nid, AddData(child.data), 0});
        }
    }
    // The property context may add LTP subnodes for large values, so the subnode tree is built
    // after it.
    const uint64_t bidData = WritePropertyContext(content, subnodes);
    return {bidData, subnodes.empty() ? 0 : AddSubnodeTree(subnodes)};
}

// The BTH header is the heap's first allocation; values follow, then the
// record leaves and, when there are several, the index levels above them.
uint64_t CStoreBuilder::WritePropertyContext(const CNodeContent& content, std::vector<SubnodeEntry>& subnodes)
{
    CHeapWriter heap(m_options.maxHeapBlock);
    // The header is allocated first so it takes the heap's first HID. It is filled in once the
    // record tree's root is known.
    const uint32_t header = heap.Allocate(std::vector<uint8_t>(kBthHeaderSize, 0));
    const std::vector<std::vector<uint8_t>> records = PlaceValues(content, heap, subnodes);
    uint8_t levels = 0;
    const uint32_t root = WriteBthRecords(records, heap, levels);
    std::vector<uint8_t> bth(kBthHeaderSize, 0);
    bth[0] = kBthSignature;
    bth[1] = 2; // cbKey: property ids
    bth[2] = 6; // cbEnt: type and HNID
    bth[3] = levels;
    WriteLE32(bth.data() + 4, root);
    heap.Replace(header, std::move(bth));
    // Finish receives the property-context client signature and the header's HID.
    return StoreHeapBlocks(heap.Finish(kClientPropertyContext, header));
}

// One 8-byte record per property in id order; values go inline, into the
// heap, or into a subnode of their own when they are large.
std::vector<std::vector<uint8_t>> CStoreBuilder::PlaceValues(const CNodeContent& content, CHeapWriter& heap,
                                                             std::vector<SubnodeEntry>& subnodes)
{
    // Sorted by reference: the values (a body, an attachment's data) are
    // not copied for the ordering.
    std::vector<const CNodeProperty*> props;
    props.reserve(content.properties.size());
    for (const CNodeProperty& prop : content.properties)
        props.push_back(&prop);
    std::sort(props.begin(), props.end(), [](const CNodeProperty* a, const CNodeProperty* b) { return a->id < b->id; });
    std::vector<std::vector<uint8_t>> records;
    records.reserve(props.size());
    for (const CNodeProperty* entry : props) {
        const CNodeProperty& prop = *entry;
        uint32_t hnid = 0;
        if (IsInlineType(prop.type)) {
            uint8_t four[4] = {};
            // Takes at most the value's first 4 bytes, zero-padded: a one-byte value 01 gives HNID
            // 1.
            std::copy_n(prop.value.begin(), std::min<size_t>(prop.value.size(), 4), four);
            hnid = ReadLE32(four);
        } else if (prop.subnodeData != 0) {
            // Each such value gets a new NID of type 0x1F from a counter shared by every node:
            // index 1 gives 0x3F.
            hnid = (m_nextLtpIndex++ << 5) | kNidTypeLtp;
            subnodes.push_back({hnid, prop.subnodeData, 0});
        } else if (prop.value.size() > m_options.maxHeapValue) {
            hnid = (m_nextLtpIndex++ << 5) | kNidTypeLtp;
            subnodes.push_back({hnid, AddData(prop.value), 0});
        } else if (!prop.value.empty()) {
            hnid = heap.Allocate(prop.value);
        }
        std::vector<uint8_t> record(kBthRecordSize);
        WriteLE16(record.data(), prop.id);
        WriteLE16(record.data() + 2, prop.type);
        WriteLE32(record.data() + 4, hnid);
        records.push_back(std::move(record));
    }
    return records;
}

// Leaves of records, then levels of (first key, HID) index entries until one
// allocation is left; returns its HID (0 for no records). No allocation
// grows past the largest a heap allows.
uint32_t CStoreBuilder::WriteBthRecords(const std::vector<std::vector<uint8_t>>& records, CHeapWriter& heap,
                                        uint8_t& levels, uint32_t keySize) const
{
    levels = 0;
    if (records.empty())
        return 0;
    // A group is capped at 3580 bytes: 447 eight-byte records per leaf. Index entries allow 596
    // per group with 2-byte keys and 447 with 4-byte keys.
    const size_t perLeaf = std::min<size_t>(m_options.maxBthLeaf, kMaxHeapAllocation / records.front().size());
    const size_t perIndex = std::min<size_t>(m_options.maxBthIndex, kMaxHeapAllocation / (keySize + 4));
    std::vector<KeyedHid> level = AllocateGroups(records, perLeaf, keySize, heap);
    // Each pass packs one level into allocations. For example, 1000 records at 447 per leaf make 3
    // leaves and then one index of 3 entries, so levels is 1.
    while (level.size() > 1) {
        std::vector<std::vector<uint8_t>> index;
        for (const KeyedHid& entry : level) {
            std::vector<uint8_t> bytes(keySize + 4);
            if (keySize == 4)
                WriteLE32(bytes.data(), entry.key);
            else
                WriteLE16(bytes.data(), static_cast<uint16_t>(entry.key));
            WriteLE32(bytes.data() + keySize, entry.hid);
            index.push_back(std::move(bytes));
        }
        level = AllocateGroups(index, perIndex, keySize, heap);
        ++levels;
    }
    return level.front().hid;
}

std::vector<CStoreBuilder::KeyedHid> CStoreBuilder::AllocateGroups(const std::vector<std::vector<uint8_t>>& entries,
                                                                   size_t perGroup, uint32_t keySize,
                                                                   CHeapWriter& heap)
{
    std::vector<KeyedHid> groups;
    for (size_t at = 0; at < entries.size(); at += perGroup) {
        std::vector<uint8_t> bytes;
        for (size_t i = at; i < std::min(entries.size(), at + perGroup); ++i)
            bytes.insert(bytes.end(), entries[i].begin(), entries[i].end());
        // A group's key is its first entry's leading 2 or 4 bytes, depending on keySize.
        const uint32_t key = keySize == 4 ? ReadLE32(entries[at].data()) : ReadLE16(entries[at].data());
        groups.push_back({key, heap.Allocate(std::move(bytes))});
    }
    return groups;
}

// A heap of one block is the node's data block; a larger one is a data tree
// whose leaves are its blocks, in order.
uint64_t CStoreBuilder::StoreHeapBlocks(const std::vector<std::vector<uint8_t>>& blocks)
{
    // A heap of one block needs no data tree; its block is the node's data block.
    if (blocks.size() == 1)
        return AddBlock(blocks.front());
    std::vector<uint64_t> bids;
    std::vector<uint64_t> sizes;
    for (const std::vector<uint8_t>& block : blocks) {
        bids.push_back(AddBlock(block));
        sizes.push_back(block.size());
    }
    return AddDataTree(bids, sizes);
}
