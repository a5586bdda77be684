#include "store/OstStore.h"

#include "platform/LittleEndian.h"
#include "store/BlockCrypt.h"
#include "store/BlockInflate.h"
#include "store/DataTreeBlock.h"
#include "store/StoreIds.h"

#include <algorithm>

namespace {

constexpr uint8_t kHeapSignature = 0xEC;
// A heap's HIDs address at most 65,536 blocks; real heaps are far smaller.
// The caps keep a damaged tree from gathering without end.
constexpr size_t kMaxHeapBlocks = 0x10000;
constexpr uint64_t kMaxGatheredHeap = 32u * 1024 * 1024;

bool IsPlainHeap(const std::vector<uint8_t>& bytes, uint64_t length)
{
    return length > 2 && bytes[2] == kHeapSignature;
}

bool LooksLikeDataTree(const uint8_t* bytes, uint64_t length)
{
    return length > kDataTreeHeaderSize && bytes[0] == kBtypeDataTree && (bytes[1] == 1 || bytes[1] == 2)
        && ReadLE16(bytes + 2) >= 1;
}

} // namespace

// The header's method is tried first; another form is taken only for this one
// block, so a stray plain or differently encoded heap never changes how the
// rest of the store is read.
bool COstStore::DecodeHeapForm(std::vector<uint8_t>& buffer, uint64_t& length, const CBlockRef& block,
                               uint64_t bid, int& method)
{
    int candidates[4] = {m_cryptMethod, kCryptNone, kCryptPermute, kCryptCyclic};
    for (int i = 0; i < 4; ++i) {
        const int candidate = candidates[i];
        if (candidate < kCryptNone || candidate > kCryptCyclic || (i > 0 && candidate == m_cryptMethod))
            continue;
        std::vector<uint8_t> trial(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        uint64_t trialLength = length;
        DecodeDataBytes(trial, trialLength, block, bid & ~kBidReservedBit, candidate);
        if (IsPlainHeap(trial, trialLength)) {
            buffer.swap(trial);
            length = trialLength;
            method = candidate;
            return true;
        }
    }
    return false;
}

void COstStore::DecodeBlock(std::vector<uint8_t>& buffer, uint64_t& length, uint64_t bid, CHeapBlockMap* blockMap,
                            const CBlockRef* known)
{
    if (length < 2 || length > buffer.size())
        return;
    // An internal block is a data tree whose leaves hold the heap; it is never
    // itself tried as an encoded heap.
    if (bid & kBidInternalBit) {
        if (LooksLikeDataTree(buffer.data(), length))
            GatherHeap(buffer, length, bid, blockMap);
        return;
    }
    CBlockRef block{0, static_cast<int64_t>(length), static_cast<int64_t>(length)};
    if (known) {
        block = *known;
    } else if (m_b4KPages) {
        CInt64List visited;
        FindBbtEntry(m_ibBbtRoot, bid, block, visited);
        if (block.cb != static_cast<int64_t>(length))
            block.cbInflated = block.cb = static_cast<int64_t>(length);
    }
    int method = kCryptNone;
    if (DecodeHeapForm(buffer, length, block, bid, method))
        return;
    if (LooksLikeDataTree(buffer.data(), length))
        GatherHeap(buffer, length, bid, blockMap);
}

void COstStore::CollectTreeLeaves(const uint8_t* bytes, uint64_t length, std::vector<uint64_t>& leaves,
                                  std::unordered_set<uint64_t>& visited, int depth)
{
    if (!LooksLikeDataTree(bytes, length))
        return;
    const uint8_t cLevel = bytes[1];
    const uint32_t count = DataTreeEntryCount(bytes, length, m_bAnsi != 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t child = DataTreeEntry(bytes, i, m_bAnsi != 0);
        if (!visited.insert(child).second || leaves.size() >= kMaxHeapBlocks)
            continue;
        if (cLevel == 1) {
            leaves.push_back(child);
            continue;
        }
        std::vector<uint8_t> childBytes;
        CBlockRef block;
        if (depth >= kMaxDataTreeDepth || !FetchBlock(child, childBytes, block))
            continue;
        uint64_t childLength = static_cast<uint64_t>(block.cb);
        DecodeDataBytes(childBytes, childLength, block, child, kCryptNone);
        CollectTreeLeaves(childBytes.data(), childLength, leaves, visited, depth + 1);
    }
}

// The heap's blocks are decoded one by one, each keyed by its own BID, and
// laid end to end; the block map says where each begins so that HIDs resolve
// per block.
void COstStore::GatherHeap(std::vector<uint8_t>& buffer, uint64_t& length, uint64_t bid, CHeapBlockMap* blockMap)
{
    std::vector<uint64_t> leaves;
    std::unordered_set<uint64_t> visited{bid};
    CollectTreeLeaves(buffer.data(), length, leaves, visited, 0);
    // Neither the tree's declared total nor what the file can back is ever
    // exceeded by the gathered heap.
    const uint64_t cap = std::min({kMaxGatheredHeap, static_cast<uint64_t>(DataTreeTotalSize(buffer.data())),
                                   ValueSizeBound()});
    std::vector<uint8_t> gathered;
    std::vector<uint8_t> blockBytes;
    int method = kCryptNone;
    bool first = true;
    for (uint64_t leaf : leaves) {
        CBlockRef block;
        if (!FetchBlock(leaf & ~kBidReservedBit, blockBytes, block))
            continue;
        uint64_t blockLength = static_cast<uint64_t>(block.cb);
        if (first) {
            if (!DecodeHeapForm(blockBytes, blockLength, block, leaf, method))
                return;
            first = false;
        } else {
            DecodeDataBytes(blockBytes, blockLength, block, leaf & ~kBidReservedBit, method);
        }
        if (gathered.size() + blockLength > cap)
            break;
        if (blockMap)
            blockMap->AddTail(static_cast<uint32_t>(gathered.size()));
        gathered.insert(gathered.end(), blockBytes.begin(), blockBytes.begin() + static_cast<std::ptrdiff_t>(blockLength));
    }
    if (gathered.empty())
        return;
    buffer.swap(gathered);
    length = buffer.size();
}
