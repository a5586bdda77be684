/*
 * Reads a store's folder entries for tests in two independent ways: through the engine's own
 * B-tree walk (ReadFolderRows), and through a breadth-first walk of node B-tree pages read
 * straight from the file (ReadNbtRowsOfType). Both produce FolderRow records holding a NID, a
 * parent NID and names from each node's property context. FolderPaths turns either list into slash
 * paths by following parent NIDs. ItemRowOf looks up one node's data and subnode block IDs. The
 * helpers keep no state between calls, and each call reads the store anew.
 */
#include "StoreTestSupport.h"

#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"
#include "store/StoreIds.h"

#include <array>
#include <deque>

#include <unordered_map>
#include <unordered_set>

namespace {
// Property tag read beside the display name for each row ReadFolderRows returns.
constexpr uint16_t kFolderContainerClass = 0x3613;
} // namespace

QString NewWorkFolder()
{
    // The trailing slash lets callers append file names directly to the returned folder.
    return PrivateRootFolder() + MakeGuidTempName() + QStringLiteral("/");
}

std::vector<FolderRow> ReadFolderRows(COstStore& store)
{
    CInt64List nids, bidData, bidSub, parents;
    // The four lists are read in step, so index i of each describes the same node; only the NID,
    // data BID and parent are used here.
    store.WalkBTrees(nids, bidData, bidSub, parents);
    std::vector<FolderRow> rows;
    for (size_t i = 0; i < nids.GetCount(); ++i) {
        CSubnodeList subnodes;
        CPropertyList props;
        CHeapBlockMap blockMap;
        // Fresh subnode and block maps per node keep one node's read from carrying into the next.
        store.ReadNodeProperties(static_cast<uint64_t>(bidData.GetAt(i)), props, subnodes, blockMap);
        rows.push_back({static_cast<uint32_t>(nids.GetAt(i)), static_cast<uint32_t>(parents.GetAt(i)),
                        props.GetString(kPropDisplayName, false), props.GetString(kFolderContainerClass, false)});
        props.RemoveAll();
    }
    return rows;
}

namespace {

struct TestPageLayout
{
    uint32_t pageSize;
    uint32_t ptypeOffset;
};

// Page size and type-byte offset depend on whether the file uses 4 KB pages and, for 512-byte
// pages, on whether it is ANSI or Unicode.
TestPageLayout PageLayoutOf(const COstStore& store)
{
    if (store.m_b4KPages)
        return {4096, 4072};
    return store.IsAnsi() ? TestPageLayout{512, 500} : TestPageLayout{512, 496};
}

QString DisplayNameOf(COstStore& store, uint64_t bidData)
{
    CSubnodeList subnodes;
    CPropertyList props;
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(bidData, props, subnodes, blockMap);
    return props.GetString(kPropDisplayName, false);
}

// Entries lie shape.cbEnt bytes apart from the page start. Entries of another NID type are
// skipped, each kept one is named from its data block's properties, and containerClass stays
// empty.
void ReadLeafRows(COstStore& store, const uint8_t* page, const CBtPageShape& shape, uint32_t nidType,
                  std::vector<FolderRow>& rows)
{
    const bool ansi = store.IsAnsi() != 0;
    for (uint16_t i = 0; i < shape.cEnt; ++i) {
        const uint8_t* e = page + i * shape.cbEnt;
        const uint32_t nid = ReadLE32(e);
        if (NidType(nid) != nidType)
            continue;
        // ANSI entries use 32-bit block IDs, so their fields sit at narrower offsets than in
        // Unicode entries with 64-bit block IDs.
        const uint64_t bidData = ansi ? ReadLE32(e + 4) : ReadLE64(e + 8);
        const uint32_t parent = ansi ? ReadLE32(e + 12) : ReadLE32(e + 24);
        rows.push_back({nid, parent, DisplayNameOf(store, bidData), QString()});
    }
}

} // namespace

std::vector<FolderRow> ReadNbtRowsOfType(COstStore& store, uint32_t nidType)
{
    const TestPageLayout layout = PageLayoutOf(store);
    std::vector<FolderRow> rows;
    // Breadth-first walk from the NBT root offset: intermediate pages queue their children's
    // offsets, and leaf pages add rows.
    std::deque<int64_t> queue{store.m_ibNbtRoot};
    // Offsets already visited are skipped, so a page that points back into the tree ends the walk
    // instead of looping.
    std::unordered_set<int64_t> seen;
    // One buffer sized for the larger page serves both layouts; only layout.pageSize bytes are
    // read each time.
    std::array<uint8_t, 4096> page{};
    while (!queue.empty()) {
        const int64_t ib = queue.front();
        queue.pop_front();
        CBtPageShape shape;
        // A page is skipped when already seen, when the read fails, when its type byte is not 0x81
        // or when CheckBtPage rejects it. Skipping rather than stopping keeps the rest of the tree
        // readable.
        if (!seen.insert(ib).second || !store.m_file.ReadExact(static_cast<uint64_t>(ib), page.data(), layout.pageSize)
            || page[layout.ptypeOffset] != 0x81 || !store.CheckBtPage(page.data(), shape, false))
            continue;
        if (shape.cLevel == 0) {
            ReadLeafRows(store, page.data(), shape, nidType, rows);
            continue;
        }
        for (uint16_t i = 0; i < shape.cEnt; ++i) {
            const uint8_t* e = page.data() + i * shape.cbEnt;
            // The child page offset is a 32-bit field in ANSI entries and a 64-bit one in Unicode
            // entries.
            queue.push_back(static_cast<int64_t>(store.IsAnsi() ? ReadLE32(e + 8) : ReadLE64(e + 16)));
        }
    }
    return rows;
}

QStringList FolderPaths(const std::vector<FolderRow>& rows)
{
    // Pointers into rows stay valid because rows is not changed here. For a duplicate NID, the
    // first row wins, since emplace does not overwrite.
    std::unordered_map<uint32_t, const FolderRow*> byNid;
    for (const FolderRow& row : rows)
        byNid.emplace(row.nid, &row);
    QStringList paths;
    for (const FolderRow& row : rows) {
        QString path;
        std::unordered_set<uint32_t> seen;
        const FolderRow* at = &row;
        // Climbs toward the root, prepending each name. It stops at the self-parented root (which
        // adds no name), at a parent missing from rows, or on a NID seen before, so a parent cycle
        // ends. Example: Inbox 0x8042 with parent root 0x122 gives "/Inbox".
        while (at && at->parentNid != at->nid && seen.insert(at->nid).second) {
            path.prepend(QStringLiteral("/") + at->name);
            const auto parent = byNid.find(at->parentNid);
            at = parent == byNid.end() ? nullptr : parent->second;
        }
        paths.append(path.isEmpty() ? QStringLiteral("/") : path);
    }
    return paths;
}

CItemRowRef ItemRowOf(COstStore& store, uint32_t nid)
{
    int64_t bidData = 0;
    int64_t bidSub = 0;
    // Block IDs start at 0 and are returned as SearchNbt leaves them; its return value is not
    // consulted.
    store.SearchNbt(store.m_ibNbtRoot, nid, true, bidData, bidSub);
    return {nid, static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)};
}
