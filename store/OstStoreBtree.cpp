/*
 * Reads and checks the pages of the store's two B-trees and answers lookups in them. ReadBtPage
 * gates every page: it must lie inside the file, carry the tree's page type and pass CheckBtPage's
 * shape test. BBT lookups (FindBbtEntry) go down one path, one page per level, to an exact BID
 * match in a leaf. NBT work comes in three kinds: WalkBTrees collects folder rows breadth-first,
 * SearchNbt either finds one node or hands each message under a parent to ProcessMessageNode, and
 * BuildMessageIndex caches all message rows sorted by parent. Every walk keeps a visited set and
 * most stop at kMaxBtreeDepth, so a looping or damaged tree ends instead of recursing forever.
 * Walks also poll PollCancel between pages.
 */
#include "store/OstStore.h"

#include "platform/LittleEndian.h"
#include "store/BtreePageLayout.h"
#include "store/StoreIds.h"

#include <algorithm>
#include <array>

namespace {

// Every stack page buffer below has this size, and ReadPage fills layout.pageSize bytes of it.
constexpr uint32_t kMaxPageSize = 4096;
// Far deeper than any valid tree; a damaged tree that leads back to an
// ancestor stops here at the latest.
constexpr int kMaxBtreeDepth = 16;

// An intermediate entry: the lowest key under a child page, and that child's file offset.
struct BtEntry
{
    uint64_t key;
    int64_t ib;
};

// ANSI entries hold a 4-byte key at 0 and a 4-byte offset at 8. Unicode entries hold an 8-byte key
// at 0 and an 8-byte offset at 16. The bytes in between are skipped.
BtEntry ReadBtEntry(const uint8_t* e, bool ansi)
{
    if (ansi)
        return {ReadLE32(e), static_cast<int64_t>(ReadLE32(e + 8))};
    return {ReadLE64(e), static_cast<int64_t>(ReadLE64(e + 16))};
}

struct NbtEntry
{
    uint32_t nid;
    int64_t bidData;
    int64_t bidSub;
    uint32_t nidParent;
};

// In ANSI the four fields are consecutive 4-byte values. In Unicode the NID takes 4 bytes at 0,
// the two BIDs take 8 bytes each at 8 and 16, and the parent NID sits at 24.
NbtEntry ReadNbtEntry(const uint8_t* e, bool ansi)
{
    if (ansi)
        return {ReadLE32(e), ReadLE32(e + 4), ReadLE32(e + 8), ReadLE32(e + 12)};
    return {ReadLE32(e), static_cast<int64_t>(ReadLE64(e + 8)), static_cast<int64_t>(ReadLE64(e + 16)),
            ReadLE32(e + 24)};
}

} // namespace

// The counts sit at a layout-dependent offset. Wide layouts store cEnt and cEntMax as 16-bit
// values and also record the last shape seen in the m_*4K members. The shape is filled in even
// when the page is rejected.
bool COstStore::CheckBtPage(const uint8_t* page, CBtPageShape& shape, bool isBbt)
{
    const BtreePageLayout& layout = PageLayoutFor(m_b4KPages, m_bAnsi != 0);
    const uint8_t* counts = page + layout.countsOffset;
    if (layout.wideCounts) {
        shape = {ReadLE16(counts), ReadLE16(counts + 2), counts[4], counts[5]};
        m_cEnt4K = shape.cEnt;
        m_cEntMax4K = shape.cEntMax;
        m_cbEnt4K = shape.cbEnt;
        m_cLevel4K = shape.cLevel;
    } else {
        shape = {counts[0], counts[1], counts[2], counts[3]};
    }
    // NBT leaves use their own maximum count and entry size; BBT leaves and all intermediate pages
    // share the other pair.
    const bool nbtLeaf = shape.cLevel == 0 && !isBbt;
    const uint16_t wantMax = nbtLeaf ? layout.nbtLeafMax : layout.otherMax;
    const uint8_t wantCbEnt = nbtLeaf ? layout.nbtLeafCbEnt : layout.otherCbEnt;
    // Requiring cEnt to be at most cEntMax keeps the entry loops inside the page, since cEntMax
    // times cbEnt is the layout's own fixed value.
    return shape.cEntMax == wantMax && shape.cbEnt == wantCbEnt && shape.cEnt <= shape.cEntMax;
}

// A page counts only when it lies wholly inside the file, carries the tree's
// page type and has an accepted shape.
bool COstStore::ReadBtPage(int64_t ib, bool isBbt, uint8_t* page, CBtPageShape& shape)
{
    const BtreePageLayout& layout = PageLayoutFor(m_b4KPages, m_bAnsi != 0);
    if (ib < 0 || static_cast<uint64_t>(ib) >= m_file.Size())
        return false;
    if (!m_file.ReadPage(static_cast<uint64_t>(ib), page, layout.pageSize))
        return false;
    if (page[layout.ptypeOffset] != (isBbt ? kPtypeBbt : kPtypeNbt))
        return false;
    return CheckBtPage(page, shape, isBbt);
}

// Entries whose child offset falls outside the file are dropped, so ReadNbtPage never queues an
// impossible page.
void COstStore::ReadBtEntries(const uint8_t* page, const CBtPageShape& shape, CInt64List& keys,
                              CInt64List& childIbs)
{
    const uint64_t fileSize = m_file.Size();
    for (uint16_t i = 0; i < shape.cEnt; ++i) {
        const BtEntry entry = ReadBtEntry(page + i * shape.cbEnt, m_bAnsi != 0);
        if (entry.ib >= 0 && static_cast<uint64_t>(entry.ib) < fileSize) {
            keys.AddTail(static_cast<int64_t>(entry.key));
            childIbs.AddTail(entry.ib);
        }
    }
}

// Search mode assumes keys ascend and returns the offset of the last entry whose key is at most
// the given key. For example, with keys 10, 50 and 90, a key of 60 returns the offset of the 50
// entry and a key of 5 returns 0, which callers treat as no child. List mode collects every entry
// unfiltered; ReadBtPage range-checks the offsets later.
int64_t COstStore::ScanBtEntries(const uint8_t* page, const CBtPageShape& shape, uint64_t key, bool search,
                                 CInt64List& childIbs, CInt64List& keys)
{
    int64_t kept = 0;
    for (uint16_t i = 0; i < shape.cEnt; ++i) {
        const BtEntry entry = ReadBtEntry(page + i * shape.cbEnt, m_bAnsi != 0);
        if (search) {
            if (entry.key > key)
                break;
            kept = entry.ib;
        } else {
            childIbs.AddTail(entry.ib);
            keys.AddTail(static_cast<int64_t>(entry.key));
        }
    }
    return kept;
}

// Only normal-folder rows are kept, and the four lists stay index-aligned.
void COstStore::ReadNbtLeafEntries(const uint8_t* page, const CBtPageShape& shape, CInt64List& nids,
                                   CInt64List& bidData, CInt64List& bidSub, CInt64List& parentNids)
{
    for (uint16_t i = 0; i < shape.cEnt; ++i) {
        const NbtEntry entry = ReadNbtEntry(page + i * shape.cbEnt, m_bAnsi != 0);
        if (NidType(entry.nid) != kNidTypeNormalFolder)
            continue;
        nids.AddTail(entry.nid);
        bidData.AddTail(entry.bidData);
        bidSub.AddTail(entry.bidSub);
        parentNids.AddTail(entry.nidParent);
    }
}

// This function has no depth count of its own. The visited set in WalkBTrees is what stops a loop
// through the queue.
void COstStore::ReadNbtPage(int64_t ib, CInt64List& queue, CInt64List& nids, CInt64List& bidData,
                            CInt64List& bidSub, CInt64List& parentNids)
{
    if (PollCancel())
        return;
    std::array<uint8_t, kMaxPageSize> page;
    CBtPageShape shape;
    if (!ReadBtPage(ib, false, page.data(), shape))
        return;
    if (shape.cLevel == 0) {
        ReadNbtLeafEntries(page.data(), shape, nids, bidData, bidSub, parentNids);
        return;
    }
    CInt64List keys;
    CInt64List childIbs;
    ReadBtEntries(page.data(), shape, keys, childIbs);
    for (int64_t child : childIbs) {
        if (PollCancel())
            return;
        queue.AddTail(child);
    }
}

void COstStore::WalkBTrees(CInt64List& nids, CInt64List& bidData, CInt64List& bidSub, CInt64List& parentNids)
{
    CInt64List queue;
    // Each distinct page is read once, so a page that names an ancestor (or
    // itself) as a child ends that branch.
    std::unordered_set<int64_t> visited{m_ibNbtRoot};
    NoteWalkStart();
    ReadNbtPage(m_ibNbtRoot, queue, nids, bidData, bidSub, parentNids);
    // The queue grows while it is being walked, so the loop rereads GetCount on every pass. This
    // gives breadth-first order.
    for (size_t k = 0; k < queue.GetCount(); ++k) {
        if (PollCancel())
            break;
        NoteWalkProgress(k, queue.GetCount());
        const int64_t ib = queue.GetAt(k);
        if (!visited.insert(ib).second)
            continue;
        ReadNbtPage(ib, queue, nids, bidData, bidSub, parentNids);
    }
}

// This is a linear exact-match search. ANSI entries hold a 4-byte BID, the offset at 4 and a
// 16-bit size at 8. Unicode entries hold the offset at 8 and the size at 16, and in 4K-page files
// the inflated size at 18; otherwise the inflated size equals the stored size.
bool COstStore::FindInBbtLeaf(const uint8_t* page, const CBtPageShape& shape, uint64_t bid, CBlockRef& block)
{
    const bool ansi = m_bAnsi != 0;
    for (uint16_t i = 0; i < shape.cEnt; ++i) {
        const uint8_t* e = page + i * shape.cbEnt;
        const uint64_t entryBid = ansi ? ReadLE32(e) : ReadLE64(e);
        if (entryBid != bid)
            continue;
        block.ib = static_cast<int64_t>(ansi ? ReadLE32(e + 4) : ReadLE64(e + 8));
        block.cb = ansi ? ReadLE16(e + 8) : ReadLE16(e + 16);
        block.cbInflated = m_b4KPages ? ReadLE16(e + 18) : block.cb;
        return true;
    }
    return false;
}

// The visited list belongs to the whole lookup, so a page reached a second time ends the search as
// not found. An intermediate page never answers by itself; it passes the chosen child back through
// pending.
bool COstStore::LookupBbtPage(int64_t pageIb, uint64_t bid, CBlockRef& block, CInt64List& visited,
                              CInt64List& pending)
{
    if (visited.Find(pageIb) >= 0)
        return false;
    visited.AddTail(pageIb);
    std::array<uint8_t, kMaxPageSize> page;
    CBtPageShape shape;
    if (!ReadBtPage(pageIb, true, page.data(), shape))
        return false;
    if (shape.cLevel == 0)
        return FindInBbtLeaf(page.data(), shape, bid, block);
    CInt64List unusedIbs;
    CInt64List unusedKeys;
    const int64_t child = ScanBtEntries(page.data(), shape, bid, true, unusedIbs, unusedKeys);
    if (child != 0)
        pending.AddTail(child);
    return false;
}

bool COstStore::FindBbtEntry(int64_t pageIb, uint64_t bid, CBlockRef& block, CInt64List& visited)
{
    // The tree is tried first with the flag cleared, so the nested call takes the normal descent.
    // The flag is then restored, and only a miss falls back to m_pRawBlocks.
    if (m_bRawResults) {
        m_bRawResults = false;
        const bool found = FindBbtEntry(pageIb, bid, block, visited);
        m_bRawResults = true;
        return found || (m_pRawBlocks && m_pRawBlocks->FindBlock(bid, block));
    }
    // One page per level: a lookup reads at most kMaxBtreeDepth pages before giving up.
    for (int depth = 0; depth < kMaxBtreeDepth; ++depth) {
        if (pageIb < 0 || static_cast<uint64_t>(pageIb) >= m_file.Size())
            return false;
        CInt64List pending;
        if (LookupBbtPage(pageIb, bid, block, visited, pending))
            return true;
        if (pending.IsEmpty())
            return false;
        pageIb = pending.GetHead();
    }
    return false;
}

bool COstStore::FindBbtEntry(int64_t pageIb, uint64_t bid, int64_t& ib, int64_t& cb, CInt64List& visited)
{
    CBlockRef block;
    if (!FindBbtEntry(pageIb, bid, block, visited))
        return false;
    ib = block.ib;
    cb = block.cb;
    return true;
}

// In find mode the scan continues after a match, so the last row with that NID wins. Both outputs
// reset to 0 on every leaf, so 0 means no match.
void COstStore::WalkNbtLevel(const uint8_t* page, const CBtPageShape& shape, uint64_t key, bool findMode,
                             int64_t& bidData, int64_t& bidSub)
{
    if (PollCancel())
        return;
    bidData = 0;
    bidSub = 0;
    for (uint16_t i = 0; i < shape.cEnt; ++i) {
        if (PollCancel())
            break;
        const NbtEntry entry = ReadNbtEntry(page + i * shape.cbEnt, m_bAnsi != 0);
        if (findMode) {
            if (entry.nid == key) {
                bidData = entry.bidData;
                bidSub = entry.bidSub;
            }
            continue;
        }
        if (entry.nidParent != key || NidType(entry.nid) != kNidTypeNormalMessage)
            continue;
        // In raw-results mode each processed message's data BID is also recorded in both raw
        // lists.
        if (m_bRawResults) {
            m_rawBidsSeen.AddTail(entry.bidData);
            m_rawMessageBids.AddTail(entry.bidData);
        }
        try {
            ProcessMessageNode(entry.bidData, entry.nid, entry.bidSub, 0);
        } catch (...) {
            // One message that cannot be handled does not end the folder.
        }
    }
}

// Each search gets a fresh visited set, so pages seen by an earlier search do not block this one.
void COstStore::SearchNbt(int64_t pageIb, uint64_t key, bool findMode, int64_t& bidData, int64_t& bidSub)
{
    std::unordered_set<int64_t> visited;
    SearchNbtPage(pageIb, key, findMode, bidData, bidSub, visited, 0);
}

void COstStore::SearchNbtPage(int64_t pageIb, uint64_t key, bool findMode, int64_t& bidData, int64_t& bidSub,
                              std::unordered_set<int64_t>& visited, int depth)
{
    if (PollCancel() || depth >= kMaxBtreeDepth || !visited.insert(pageIb).second)
        return;
    std::array<uint8_t, kMaxPageSize> page;
    CBtPageShape shape;
    if (!ReadBtPage(pageIb, false, page.data(), shape))
        return;
    if (shape.cLevel == 0) {
        WalkNbtLevel(page.data(), shape, key, findMode, bidData, bidSub);
        return;
    }
    CInt64List childIbs;
    CInt64List keys;
    // Find mode follows a single child, the one ScanBtEntries picked. Message mode visits every
    // child depth-first, in page order.
    if (findMode) {
        const int64_t child = ScanBtEntries(page.data(), shape, key, true, childIbs, keys);
        if (child != 0)
            SearchNbtPage(child, key, true, bidData, bidSub, visited, depth + 1);
        return;
    }
    ScanBtEntries(page.data(), shape, key, false, childIbs, keys);
    for (int64_t child : childIbs) {
        if (PollCancel())
            return;
        SearchNbtPage(child, key, false, bidData, bidSub, visited, depth + 1);
    }
}

// shrink_to_fit releases the memory that clear alone would keep.
void COstStore::DropMessageIndex()
{
    m_messageIndex.clear();
    m_messageIndex.shrink_to_fit();
    m_bMessageIndexBuilt = false;
}

bool COstStore::BuildMessageIndex()
{
    const bool ansi = m_bAnsi != 0;
    // The cached index stays valid while the NBT root, the ANSI flag and the page format are
    // unchanged.
    if (m_bMessageIndexBuilt && m_ibIndexedNbtRoot == m_ibNbtRoot && m_bIndexedAnsi == ansi
        && m_bIndexed4K == m_b4KPages)
        return true;
    // The walk polls the cancel callback, which runs the user interface's
    // events; a load that starts from there must not build over this one.
    if (m_bBuildingMessageIndex)
        return false;
    DropMessageIndex();
    // The same walk as a message-mode SearchNbt, whose leaves and their order
    // do not depend on the folder asked for: every child of every page, each
    // page once, to the same depth.
    std::unordered_set<int64_t> visited;
    bool cancelled = false;
    {
        // The guard clears the building flag even when IndexNbtPage throws.
        struct Building
        {
            bool& flag;
            ~Building() { flag = false; }
        };
        m_bBuildingMessageIndex = true;
        const Building building{m_bBuildingMessageIndex};
        IndexNbtPage(m_ibNbtRoot, visited, 0, cancelled);
    }
    // A cancelled walk leaves a partial index, which is dropped so it is never reused.
    if (cancelled) {
        DropMessageIndex();
        return false;
    }
    // The stable sort groups rows by parent and keeps the tree order within each parent. That is
    // the order a message-mode SearchNbt for that parent would produce.
    std::stable_sort(m_messageIndex.begin(), m_messageIndex.end(),
                     [](const CMessageIndexEntry& a, const CMessageIndexEntry& b) { return a.nidParent < b.nidParent; });
    m_messageIndex.shrink_to_fit();
    m_bMessageIndexBuilt = true;
    m_ibIndexedNbtRoot = m_ibNbtRoot;
    m_bIndexedAnsi = ansi;
    m_bIndexed4K = m_b4KPages;
    return true;
}

// Cancellation is checked before the visited test and travels up through the flag, so one cancel
// ends every level of the recursion.
void COstStore::IndexNbtPage(int64_t pageIb, std::unordered_set<int64_t>& visited, int depth, bool& cancelled)
{
    if (PollCancel()) {
        cancelled = true;
        return;
    }
    if (depth >= kMaxBtreeDepth || !visited.insert(pageIb).second)
        return;
    std::array<uint8_t, kMaxPageSize> page;
    CBtPageShape shape;
    if (!ReadBtPage(pageIb, false, page.data(), shape))
        return;
    if (shape.cLevel == 0) {
        for (uint16_t i = 0; i < shape.cEnt; ++i) {
            const NbtEntry entry = ReadNbtEntry(page.data() + i * shape.cbEnt, m_bAnsi != 0);
            if (NidType(entry.nid) == kNidTypeNormalMessage)
                m_messageIndex.push_back({entry.nidParent, entry.nid, entry.bidData, entry.bidSub});
        }
        return;
    }
    CInt64List childIbs;
    CInt64List keys;
    // The key is ignored in list mode; every child is collected.
    ScanBtEntries(page.data(), shape, 0, false, childIbs, keys);
    for (int64_t child : childIbs) {
        IndexNbtPage(child, visited, depth + 1, cancelled);
        if (cancelled)
            return;
    }
}
