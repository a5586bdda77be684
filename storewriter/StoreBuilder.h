#pragma once
// Writes stores in the three layouts (ANSI, Unicode, Unicode with 4,096-byte
// pages) from a short description: nodes with property contexts, subnodes,
// data trees and heaps over several blocks, with a chosen block encoding and,
// in 4K files, zlib-compressed blocks. Small limits make small stores use the
// multi-block forms.
#include "HeapWriter.h"
#include "NodeContent.h"
#include "StoreImage.h"
#include "TableContent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

enum class StoreLayout { Ansi, Unicode, Unicode4K };

struct CStoreBuilderOptions
{
    StoreLayout layout = StoreLayout::Unicode;
    int crypt = 1;                 // 0 none, 1 permutation, 2 cyclic
    bool compress = false;         // 4K files only
    uint32_t maxDataBlock = 8176;  // data bytes per block before a data tree is used
    uint32_t maxTreeEntries = 0;   // BIDs per XBLOCK; 0 = as many as fit
    uint32_t maxHeapBlock = 8176;  // bytes per heap block
    uint32_t maxHeapValue = 3580;  // larger values go to subnodes
    uint32_t maxBthLeaf = 400;     // records per BTH leaf before index levels
    uint32_t maxBthIndex = 500;    // index records per BTH index allocation
    uint32_t maxSubnodeLeaf = 0;   // entries per SLBLOCK; 0 = as many as fit
};

// Takes each block as the builder makes it, so a long store need not be held
// in memory: the block is already compressed and encoded.
class CBlockSink
{
public:
    virtual ~CBlockSink() = default;
    virtual void PutBlock(uint64_t bid, const std::vector<uint8_t>& bytes, uint32_t cbInflated) = 0;
};

class CStoreBuilder
{
public:
    explicit CStoreBuilder(const CStoreBuilderOptions& options);

    bool IsAnsi() const { return m_options.layout == StoreLayout::Ansi; }
    const CStoreBuilderOptions& Options() const { return m_options; }
    // From now on blocks go to sink instead of the image Build makes.
    void SetBlockSink(CBlockSink* sink) { m_sink = sink; }

    // Blocks, data trees and subnode trees.
    uint64_t NewBid(bool internal);
    void AddBlockAs(uint64_t bid, std::vector<uint8_t> bytes);
    uint64_t AddBlock(std::vector<uint8_t> bytes, bool internal = false);
    uint64_t AddData(const std::vector<uint8_t>& data);
    // The same blocks for size bytes that read(offset, bytes, count) gives a
    // block at a time, so that they are never held whole; 0 when a read
    // fails (the blocks made so far then belong to nothing).
    using DataReader = std::function<bool(uint64_t offset, uint8_t* bytes, size_t count)>;
    uint64_t AddDataFrom(uint64_t size, const DataReader& read);
    uint64_t AddDataTree(const std::vector<uint64_t>& leafBids, const std::vector<uint64_t>& leafSizes);
    // One XBLOCK (level 1) or XXBLOCK (level 2) exactly as given: entries and
    // declared total are not checked (crafted trees).
    uint64_t AddTreeBlock(uint8_t level, const std::vector<uint64_t>& bids, uint32_t lcbTotal);
    struct SubnodeEntry
    {
        uint32_t nid;
        uint64_t bidData;
        uint64_t bidSub;
    };
    // asBid, when not 0, is the BID the tree's top block gets (one taken
    // before with NewBid(true), so that trees can name each other).
    uint64_t AddSubnodeTree(std::vector<SubnodeEntry> entries, uint64_t asBid = 0);
    // A node's property context and subnode tree without an NBT entry:
    // returns {bidData, bidSub}, for crafted references between nodes.
    std::pair<uint64_t, uint64_t> WriteNodeContent(const CNodeContent& content);

    // Nodes: the node's property context and subnodes are written, and its
    // NBT entry added. Returns the node's bidData.
    uint64_t AddNode(uint32_t nid, uint32_t parentNid, const CNodeContent& content);
    void AddNodeEntry(uint32_t nid, uint64_t bidData, uint64_t bidSub, uint32_t parentNid);
    // A table context node (hierarchy, contents or template table): its heap,
    // row index and row matrix, the matrix in a subnode when it is large.
    uint64_t AddTableNode(uint32_t nid, uint32_t parentNid, const CTableContent& table);
    // Deletes the node as a store does: its NBT entry stays as a stale slot
    // behind a leaf page's live entries and its blocks leave the BBT, while
    // their bytes stay where they were.
    void DeleteNode(uint32_t nid);

    CStoreImage Build() const;

private:
    struct StoredBlock
    {
        std::vector<uint8_t> bytes;
        uint32_t cbInflated = 0;
    };
    struct NodeEntry
    {
        uint64_t bidData;
        uint64_t bidSub;
        uint32_t parentNid;
    };
    struct WrittenNode
    {
        uint64_t bidData;
        uint64_t bidSub;
    };
    WrittenNode WriteNode(const CNodeContent& content);
    uint64_t WritePropertyContext(const CNodeContent& content, std::vector<SubnodeEntry>& subnodes);
    std::vector<std::vector<uint8_t>> PlaceValues(const CNodeContent& content, CHeapWriter& heap,
                                                  std::vector<SubnodeEntry>& subnodes);
    struct KeyedHid
    {
        uint32_t key;
        uint32_t hid;
    };
    uint32_t WriteBthRecords(const std::vector<std::vector<uint8_t>>& records, CHeapWriter& heap,
                             uint8_t& levels, uint32_t keySize = 2) const;
    static std::vector<KeyedHid> AllocateGroups(const std::vector<std::vector<uint8_t>>& entries, size_t perGroup,
                                                uint32_t keySize, CHeapWriter& heap);
    uint64_t WriteTableContext(const CTableContent& table, std::vector<SubnodeEntry>& subnodes);
    uint32_t PlaceCellValue(const CNodeProperty& prop, CHeapWriter& heap, std::vector<SubnodeEntry>& subnodes);
    uint32_t WriteRowMatrix(const std::vector<uint8_t>& matrix, uint32_t rowSize, const CTableContent& table,
                            uint32_t bitmapOffset, CHeapWriter& heap, std::vector<SubnodeEntry>& subnodes);
    uint64_t StoreHeapBlocks(const std::vector<std::vector<uint8_t>>& blocks);
    uint32_t BidSize() const { return IsAnsi() ? 4 : 8; }
    uint32_t TreeCapacity() const;
    uint32_t SubnodeLeafCapacity() const;

    CStoreBuilderOptions m_options;
    uint64_t m_nextBidIndex = 1;
    uint32_t m_nextLtpIndex = 1;
    std::map<uint64_t, StoredBlock> m_blocks;
    std::map<uint32_t, NodeEntry> m_nodes;
    std::map<uint32_t, NodeEntry> m_deletedNodes;
    std::set<uint64_t> m_unlistedBids;
    CBlockSink* m_sink = nullptr;

    friend class CStoreImageWriter;
    friend class CStoreFileWriter;
};
