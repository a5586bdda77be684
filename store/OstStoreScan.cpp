/*
 * Runs step 1 of the scan and builds the folder tree from the store's folder rows. Scan clears the
 * walk lists, then either reloads a snapshot or walks the B-trees, and reads each folder's block
 * into one row of m_folders. Those six parallel lists (names, classes, NIDs, parent NIDs, content
 * counts, tree items) stay equal in length. The rows are then placed in the tree control through a
 * map from parent NID to row indices, with one inserted flag per row, so each row appears at most
 * once. FinishScan ends every path by clearing the step texts and deciding whether the file is a
 * store at all.
 */
#include "store/OstStore.h"

#include "platform/LittleEndian.h"
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "platform/StringHelpers.h"
#include "platform/TreeCtrl.h"
#include "store/BlockInflate.h"
#include "store/FolderIcon.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int64_t kNidTopOfStore = 0x8022;
constexpr int64_t kNidRootFolder = 0x122;
constexpr uint32_t kNidMessageStore = 0x21;
constexpr uint16_t kPropIpmSubtreeEntryId = 0x35E0;
constexpr uint16_t kPropRecordKey = 0x0FF9;
// A PST's entry id: 4 flag bytes, the store's 16-byte record key, the NID.
constexpr uint32_t kPstEntryIdSize = 24;
constexpr uint32_t kEntryIdKeyOffset = 4;
constexpr uint32_t kRecordKeySize = 16;
constexpr uint32_t kEntryIdNidOffset = 20;
constexpr int64_t kNidDeletedItems = 0x8062;
constexpr uint16_t kPropDisplayName = 0x3001;
constexpr uint16_t kPropContentCount = 0x3602;
constexpr uint16_t kPropContainerClass = 0x3613;
constexpr uint32_t kContentCountSize = 4;
// Only the first kStoreMagicSize bytes are compared; the literal's terminating zero is never read.
constexpr char kStoreMagic[] = "!BDN";
constexpr uint64_t kStoreMagicSize = 4;
constexpr int kFullProgress = 100;

const QString kStepOneText = QStringLiteral("Step 1 of 6...");
const QString kWalkInfoText = QStringLiteral("Please wait...");
const QString kTopOfStoreName = QStringLiteral("IPM_SUBTREE");
const QString kDeletedItemsName = QStringLiteral("Deleted Items");
const QString kMailClass = QStringLiteral("IPF.NOTE");
// The names Outlook versions gave the folder that holds the visible ones.
const QString kTopFolderNames[] = {QStringLiteral("IPM_SUBTREE"), QStringLiteral("TOP OF PERSONAL FOLDERS"),
                                   QStringLiteral("TOP OF OUTLOOK DATA FILE")};

// A null control is skipped, so the scan also runs with no status controls attached.
void SetText(CStaticText* control, const QString& text)
{
    if (control)
        control->SetWindowText(text);
}

// The name is upper-cased first, so "Top of Personal Folders" matches too; a match queues the tree
// item for ExpandTopFolders.
bool IsTopFolderName(const QString& name)
{
    const QString upper = UpperAscii(name);
    for (const QString& top : kTopFolderNames)
        if (upper == top)
            return true;
    return false;
}

} // namespace

// The order matters: the folder lists are emptied before anything fills them, so a second scan
// does not append to the first one's rows.
void COstStore::Scan(CTreeCtrl* tree, bool recoveryMode, const QString& snapshotPath)
{
    m_bRecoveryMode = recoveryMode;
    SetText(m_pStepText, kStepOneText);
    m_pTree = tree;
    m_bFromSnapshot = !snapshotPath.isEmpty();
    m_bRawResults = false;
    DropMessageIndex();
    m_folderNids.RemoveAll();
    m_folderBidData.RemoveAll();
    m_folderBidSub.RemoveAll();
    m_folderParentNids.RemoveAll();
    if (m_bFromSnapshot) {
        // The snapshot's saved lists are reloaded here, in place of the walk.
        if (!ReloadSnapshot(snapshotPath)) {
            FinishScan();
            return;
        }
        LoadNamedPropMap();
        BuildFolderTree(m_folderNids, m_folderBidData, m_folderBidSub, m_folderParentNids);
        FinishScan();
        return;
    }
    // With m_bSkipTreeWalk set, no walk or tree build happens here; folders then come only from
    // the raw steps that follow.
    if (!m_bSkipTreeWalk) {
        WalkBTrees(m_folderNids, m_folderBidData, m_folderBidSub, m_folderParentNids);
        LoadNamedPropMap();
        BuildFolderTree(m_folderNids, m_folderBidData, m_folderBidSub, m_folderParentNids);
    }
    if (PollCancel()) {
        FinishScan();
        return;
    }
    // The raw step's result decides whether the lost-item steps run; a failed raw step or a cancel
    // clears the texts and skips them.
    const bool rawScanOk = RunRawScanStep();
    // Blocks that only the raw search found can hold the map's streams.
    LoadNamedPropMap();
    FinishLostItemSteps(rawScanOk);
    FinishScan();
}

// Called on every exit of Scan, including a failed snapshot and a cancel.
void COstStore::FinishScan()
{
    SetText(m_pStepText, QString());
    SetText(m_pDetailText, QString());
    // A damaged store may have lost its magic and still give folders; only a
    // file with neither is no store at all.
    char magic[kStoreMagicSize] = {};
    // A file shorter than four bytes fails the read-length test and counts as having no magic.
    const bool hasMagic = m_file.ReadAt(0, magic, kStoreMagicSize) == kStoreMagicSize
                       && std::memcmp(magic, kStoreMagic, kStoreMagicSize) == 0;
    // Example: a file without the magic but with one folder row stays valid, and so does a file
    // with the magic and no rows.
    m_bInvalidFile = !hasMagic && m_folders.m_nids.IsEmpty() ? 1 : 0;
}

void COstStore::NoteWalkStart()
{
    SetText(m_pInfoText, kWalkInfoText);
}

// Zero done or zero total leaves the bar alone; for example, 3 of 12 sets position 25.
void COstStore::NoteWalkProgress(size_t done, size_t total)
{
    if (m_pProgress && done > 0 && total > 0)
        m_pProgress->SetPos(static_cast<int>(kFullProgress * done / total));
}

// The bidSub list is not read here. For a snapshot the rows were already reloaded, so no blocks
// are read.
void COstStore::BuildFolderTree(CInt64List& nids, CInt64List& bidData, CInt64List& /*bidSub*/,
                                CInt64List& parentNids)
{
    if (!m_bFromSnapshot)
        ReadFolderEntries(nids, bidData, parentNids);
    // Missing top rows go in before roots are found, so folders whose parent is the top of store
    // or Deleted Items hang under those rows and do not become roots.
    AddMissingTopRows();
    CDWordList roots;
    FindTopFolders(roots);
    InsertTopFolders(roots);
    ExpandTopFolders();
}

void COstStore::ReadFolderEntries(const CInt64List& nids, const CInt64List& bidData, const CInt64List& parentNids)
{
    // Taking the shortest of the three lists keeps every GetAt in range when the walk left them
    // with different lengths.
    const size_t count = std::min({nids.GetCount(), bidData.GetCount(), parentNids.GetCount()});
    for (size_t i = 0; i < count; ++i) {
        if (PollCancel())
            break;
        const auto bid = static_cast<uint64_t>(bidData.GetAt(i));
        CInt64List visited;
        CBlockRef block;
        // A BID missing from the BBT, or a block whose offset or size fails the range check, gives
        // no row.
        if (!FindBbtEntry(m_ibBbtRoot, bid, block, visited) || !IsReadableFolderBlock(block.ib, block.cb))
            continue;
        QString name;
        QString containerClass;
        uint32_t contentCount = 0;
        ReadFolderBlock(bid, block, &block, name, containerClass, contentCount);
        // Folders whose display name does not read are dropped, not shown unnamed.
        if (!name.isEmpty())
            AppendFolderRow(name, containerClass, nids.GetAt(i), parentNids.GetAt(i), contentCount);
    }
}

// The size is bounded by kMaxBlockSize because ReadFolderBlock reads into a buffer of exactly that
// size; the offset must lie inside the file.
bool COstStore::IsReadableFolderBlock(int64_t ib, int64_t cb) const
{
    return cb >= 0 && cb <= static_cast<int64_t>(kMaxBlockSize) && ib >= 0
        && static_cast<uint64_t>(ib) < m_file.Size();
}

void COstStore::ReadFolderBlock(uint64_t bid, const CBlockRef& block, const CBlockRef* known, QString& name,
                                QString& containerClass, uint32_t& count)
{
    // The member buffer is reused across folders; assign refills it with zeros so that bytes of an
    // earlier, longer block do not stay behind this one's.
    std::vector<uint8_t>& buffer = m_folderBlockBuffer;
    buffer.assign(kMaxBlockSize, 0);
    m_file.ReadAt(static_cast<uint64_t>(block.ib), buffer.data(), static_cast<uint64_t>(block.cb));
    uint64_t length = static_cast<uint64_t>(block.cb);
    DecodeBlock(buffer, length, bid, nullptr, known);
    CPropertyList props;
    const CSubnodeList noSubnodes;
    // With an empty subnode list and no block map, only values kept in the block's own heap are
    // read; a name stored in a subnode comes back empty.
    ParsePropertyContext(buffer.data(), length, props, noSubnodes, nullptr, false);
    name = props.GetString(kPropDisplayName, false);
    containerClass = props.GetString(kPropContainerClass, false);
    const CPropertyItem* item = props.Find(kPropContentCount);
    // The count is taken only when the value is exactly four bytes long; any other size gives 0.
    count = item && item->cb == kContentCountSize && item->value.size() >= kContentCountSize
                ? ReadLE32(item->value.data())
                : 0;
}

// Every row goes into all six lists at once, keeping them the same length; TVI_ROOT marks a row
// that is not yet in the tree control.
void COstStore::AppendFolderRow(const QString& name, const QString& containerClass, int64_t nid,
                                int64_t parentNid, uint32_t count)
{
    m_folders.m_names.AddTail(name);
    m_folders.m_classes.AddTail(containerClass);
    m_folders.m_nids.AddTail(nid);
    m_folders.m_parentNids.AddTail(parentNid);
    m_folders.m_contentCounts.AddTail(count);
    m_folders.m_treeItems.AddTail(TVI_ROOT);
}

// Stores that lost their top-of-store or Deleted Items folder still show
// them, so the folders filed under them have somewhere to hang.
void COstStore::AddMissingTopRows()
{
    // An empty table gets no added rows, so FinishScan can still find no folders and flag the file
    // as invalid.
    if (m_folders.m_nids.IsEmpty())
        return;
    if (m_folders.m_nids.Find(kNidTopOfStore) < 0)
        AppendFolderRow(kTopOfStoreName, kMailClass, kNidTopOfStore, 0, 0);
    if (m_folders.m_nids.Find(kNidDeletedItems) < 0)
        AppendFolderRow(kDeletedItemsName, kMailClass, kNidDeletedItems, kNidTopOfStore, 0);
}

// A row is a root when its parent is 0 or is no row's NID. Example: a row with parent 0x9999, and
// no row with that NID, is a root.
void COstStore::FindTopFolders(CDWordList& roots)
{
    const std::unordered_set<int64_t> nids(m_folders.m_nids.begin(), m_folders.m_nids.end());
    const size_t count = m_folders.m_parentNids.GetCount();
    for (size_t i = 0; i < count; ++i) {
        const int64_t parent = m_folders.m_parentNids.GetAt(i);
        if (parent == 0 || nids.count(parent) == 0)
            roots.AddTail(static_cast<uint32_t>(i));
    }
}

// A root already placed as another root's descendant is skipped; a cancel inside InsertDescendants
// stops the loop.
void COstStore::InsertTopFolders(const CDWordList& roots)
{
    CDWordList insertedRows;
    CFolderInsertion insertion;
    BeginFolderInsertion(insertion, insertedRows);
    for (uint32_t row : roots) {
        if (PollCancel())
            break;
        if (insertion.inserted[row])
            continue;
        const HTREEITEM item = InsertFolderRow(insertion, row, m_hRootItem);
        if (item && !InsertDescendants(insertion, m_folders.m_nids.GetAt(row), item))
            break;
    }
}

// Rows already listed in inserted are marked so that they do not go in twice; the rows placed now
// are appended to that list.
void COstStore::InsertFolderTree(int64_t nid, HTREEITEM parentItem, CDWordList& inserted)
{
    CFolderInsertion insertion;
    BeginFolderInsertion(insertion, inserted);
    InsertDescendants(insertion, nid, parentItem);
}

// Children keep table order under each parent NID. The insertion keeps a pointer to insertedRows,
// so that list must outlive it.
void COstStore::BeginFolderInsertion(CFolderInsertion& insertion, CDWordList& insertedRows) const
{
    const size_t count = m_folders.m_nids.GetCount();
    insertion.children.clear();
    insertion.children.reserve(count);
    for (size_t i = 0; i < count; ++i)
        insertion.children[m_folders.m_parentNids.GetAt(i)].push_back(static_cast<uint32_t>(i));
    insertion.inserted.assign(count, 0);
    for (uint32_t row : insertedRows)
        if (row < count)
            insertion.inserted[row] = 1;
    insertion.insertedRows = &insertedRows;
}

HTREEITEM COstStore::InsertFolderRow(CFolderInsertion& insertion, uint32_t row, HTREEITEM parentItem)
{
    // The row is marked before the tree check, so without a tree each row is still visited only
    // once.
    insertion.inserted[row] = 1;
    insertion.insertedRows->AddTail(row);
    if (!m_pTree)
        return nullptr;
    const QString& name = m_folders.m_names.GetAt(row);
    const int image = FolderIconFromContainerClass(m_folders.m_classes.GetAt(row));
    const HTREEITEM item = m_pTree->InsertItem(name, image, image, parentItem, TVI_SORT);
    if (!item)
        return nullptr;
    SetText(m_pInfoText, name);
    // Expanding the new item's parent makes each inserted folder visible as soon as it is added.
    m_pTree->Expand(m_pTree->GetParentItem(item), TVE_EXPAND);
    m_folders.m_treeItems.SetAt(row, item);
    if (IsTopFolderName(name))
        m_expandItems.AddTail(item);
    // Folders with a nonzero content count are shown in bold.
    if (m_folders.m_contentCounts.GetAt(row) != 0)
        m_pTree->SetItemState(item, TVIS_BOLD, TVIS_BOLD);
    return item;
}

// Depth first with an explicit stack: each child's subtree goes in before its
// next sibling, however deep a damaged or crafted chain of folders runs.
bool COstStore::InsertDescendants(CFolderInsertion& insertion, int64_t nid, HTREEITEM parentItem)
{
    // rows points into insertion.children, which nothing changes during the walk, so the pointer
    // stays valid; next is the index of the next row to take, and item is the parent item for
    // those rows.
    struct Level
    {
        const std::vector<uint32_t>* rows;
        size_t next;
        HTREEITEM item;
    };
    // A static empty list gives a folder without children a pointer that stays valid on the stack.
    static const std::vector<uint32_t> kNoRows;
    const auto childRows = [&insertion](int64_t parentNid) {
        const auto found = insertion.children.find(parentNid);
        return found == insertion.children.end() ? &kNoRows : &found->second;
    };
    if (PollCancel())
        return false;
    // The walk starts from the children of nid, placed under parentItem.
    std::vector<Level> stack{{childRows(nid), 0, parentItem}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.rows->size()) {
            stack.pop_back();
            continue;
        }
        const uint32_t row = (*level.rows)[level.next++];
        if (PollCancel())
            return false;
        // This flag ends cycles: if A lists B as its parent and B lists A, each row still goes in
        // only once.
        if (insertion.inserted[row])
            continue;
        const HTREEITEM item = InsertFolderRow(insertion, row, level.item);
        // When the insert fails, that row's children are not visited from here.
        if (!item)
            continue;
        if (PollCancel())
            return false;
        stack.push_back({childRows(m_folders.m_nids.GetAt(row)), 0, item});
    }
    return true;
}

void COstStore::ExpandTopFolders()
{
    if (!m_pTree)
        return;
    m_pTree->Expand(m_hRootItem, TVE_EXPAND);
    // Items met on an earlier item's way up have their ancestors expanded
    // already, so many top-of-store names in one deep chain stay linear.
    std::unordered_set<HTREEITEM> done;
    for (HTREEITEM item : m_expandItems) {
        // The climb stops at the first item already expanded, since everything above it is done as
        // well.
        for (HTREEITEM up = item; up && done.insert(up).second; up = m_pTree->GetParentItem(up))
            m_pTree->Expand(up, TVE_EXPAND);
    }
}

int64_t COstStore::GetFolderNid(HTREEITEM item) const
{
    // A null item, or an index outside the NID list, gives NID 0.
    const int index = item ? FindFolderIndex(item) : -1;
    return index >= 0 && static_cast<size_t>(index) < m_folders.m_nids.GetCount()
               ? m_folders.m_nids.GetAt(static_cast<size_t>(index))
               : 0;
}

HTREEITEM COstStore::FindIpmSubtreeItem()
{
    const size_t count = std::min(m_folders.m_nids.GetCount(), m_folders.m_treeItems.GetCount());
    // Returns the first row with that NID; a row still marked TVI_ROOT has no tree item, so it
    // gives null.
    const auto itemOf = [&](int64_t nid) -> HTREEITEM {
        for (size_t i = 0; i < count; ++i)
            if (m_folders.m_nids.GetAt(i) == nid) {
                const HTREEITEM item = m_folders.m_treeItems.GetAt(i);
                return item == TVI_ROOT ? nullptr : item;
            }
        return nullptr;
    };
    // The message store's own word, when it is a PST's entry id of this store.
    int64_t bidData = 0;
    int64_t bidSub = 0;
    // Looks up the message store node; bidData stays 0 when the node is not found, and the PST
    // checks below are then skipped.
    SearchNbt(m_ibNbtRoot, kNidMessageStore, true, bidData, bidSub);
    if (bidData != 0) {
        CSubnodeList subnodes;
        LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
        CPropertyList props;
        CHeapBlockMap blockMap;
        ReadNodeProperties(static_cast<uint64_t>(bidData), props, subnodes, blockMap);
        uint32_t size = 0;
        const std::vector<uint8_t> entryId = props.GetValue(kPropIpmSubtreeEntryId, size);
        uint32_t keySize = 0;
        const std::vector<uint8_t> recordKey = props.GetValue(kPropRecordKey, keySize);
        props.RemoveAll();
        // The entry id must be 24 bytes long. Its key bytes 4 to 20 must match the record key only
        // when the store has a 16-byte record key; any other key size is accepted without
        // comparing. The NID is read little-endian at byte 20.
        if (size == kPstEntryIdSize
            && (keySize != kRecordKeySize
                || std::equal(recordKey.begin(), recordKey.begin() + kRecordKeySize,
                              entryId.begin() + kEntryIdKeyOffset)))
            if (const HTREEITEM item = itemOf(ReadLE32(entryId.data() + kEntryIdNidOffset)))
                return item;
    }
    // A PST whose message store does not say: the folder every PST keeps
    // there, at the top (the scan adds it at the top when it is missing).
    for (size_t i = 0; i < count; ++i)
        if (m_folders.m_nids.GetAt(i) == kNidTopOfStore) {
            const int64_t parent = m_folders.m_parentNids.GetAt(i);
            // Only a top-of-store row that hangs under the root folder, or has no parent, is
            // taken.
            if (parent == kNidRootFolder || parent == 0)
                return itemOf(kNidTopOfStore);
        }
    // An Exchange mailbox: the root folder holds the mailbox's root and the
    // public folders' root, each with an "IPM_SUBTREE" (a name the server
    // gives and never translates); the mailbox's is the one with folders.
    std::unordered_map<int64_t, int64_t> parentOf;
    std::unordered_map<int64_t, size_t> children;
    for (size_t i = 0; i < count; ++i) {
        parentOf[m_folders.m_nids.GetAt(i)] = m_folders.m_parentNids.GetAt(i);
        ++children[m_folders.m_parentNids.GetAt(i)];
    }
    HTREEITEM best = nullptr;
    size_t bestChildren = 0;
    for (size_t i = 0; i < count; ++i) {
        if (UpperAscii(m_folders.m_names.GetAt(i)) != kTopOfStoreName)
            continue;
        const auto parent = parentOf.find(m_folders.m_parentNids.GetAt(i));
        // The candidate's parent must itself be a row whose own parent is the root folder or 0,
        // which places the candidate two levels below the root.
        if (parent == parentOf.end() || (parent->second != kNidRootFolder && parent->second != 0))
            continue;
        const HTREEITEM item = m_folders.m_treeItems.GetAt(i);
        const size_t below = children[m_folders.m_nids.GetAt(i)];
        // The candidate with the most child rows wins, and on a tie the earlier row stays; rows
        // not in the tree are skipped.
        if (item != TVI_ROOT && (!best || below > bestChildren)) {
            best = item;
            bestChildren = below;
        }
    }
    return best;
}

// Returns an empty name when the block fails the range check or has no display name; the outputs
// are then left unchanged.
QString COstStore::ReadFolderAt(uint64_t bid, int64_t ib, int64_t cb, QString& containerClass, uint32_t& count)
{
    if (!IsReadableFolderBlock(ib, cb))
        return {};
    QString name;
    QString storedClass;
    uint32_t storedCount = 0;
    ReadFolderBlock(bid, CBlockRef{ib, cb, cb}, nullptr, name, storedClass, storedCount);
    if (name.isEmpty())
        return {};
    count = storedCount;
    // The caller's class is kept when the block stores none, for example the IPF.NOTE default that
    // RecoverLostFolders passes in.
    if (!storedClass.isEmpty())
        containerClass = storedClass;
    return name;
}

// Tries each copy of the block found by the raw search, in order; the first copy that gives a name
// wins. A null raw-block finder, a cancel, or no readable copy gives an empty name.
QString COstStore::ReadFolderFromCopies(uint64_t bid, QString& containerClass, uint32_t& count)
{
    count = 0;
    CInt64List ibs;
    CInt64List cbs;
    if (m_pRawBlocks)
        m_pRawBlocks->FindBlockCopies(bid, ibs, cbs);
    const size_t copies = std::min(ibs.GetCount(), cbs.GetCount());
    for (size_t k = 0; k < copies; ++k) {
        if (PollCancel())
            return {};
        const int64_t ib = ibs.GetAt(k);
        // m_rawBidsSeen is a member, so a copy's offset tried for one BID is not read again, even
        // in a later call.
        if (m_rawBidsSeen.Find(ib) >= 0)
            continue;
        m_rawBidsSeen.AddTail(ib);
        const QString name = ReadFolderAt(bid, ib, cbs.GetAt(k), containerClass, count);
        if (!name.isEmpty())
            return name;
    }
    return {};
}
