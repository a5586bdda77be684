// Scan steps 2 to 6: the raw search of the whole file, then lost folders,
// orphan folders and the rebuilt branch of the folder tree.
#include "store/OstStore.h"

#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "platform/TreeCtrl.h"
#include "store/FolderIcon.h"

#include <unordered_set>


namespace {

const QString kStep2Text = QStringLiteral("Step 2 of 6");
const QString kStep3Text = QStringLiteral("Step 3 of 6...");
const QString kStep4Text = QStringLiteral("Step 4 of 6...");
const QString kStep5Text = QStringLiteral("Step 5 of 6...");
const QString kStep6Text = QStringLiteral("Step 6 of 6...");
const QString kSkipInfoText =
    QStringLiteral("If you do not want to recover lost/deleted data then you can skip this process.");
const QString kSearchSkipText = QStringLiteral("Searching for Lost/Deleted folder(s) and item(s). If you do not "
                                               "want to recover lost/deleted data then you can skip this process.");
const QString kSearchText = QStringLiteral("Searching for Lost/Deleted folder(s) and item(s).");
const QString kFolderProgressFormat = QStringLiteral("Processing : %1 of %2");
const QString kAllEmailsName = QStringLiteral("All Emails");
const QString kOrphanContainerName = QStringLiteral("Orphan Folder(s)");
const QString kOrphanFolderFormat = QStringLiteral("Orphan Folder_%1");
const QString kNoteClass = QStringLiteral("IPF.NOTE");

constexpr int64_t kPseudoFolderNid = 1;
constexpr int64_t kRootFolderNid = 0x122;
constexpr uint32_t kOrphanContentCount = 10;
constexpr uint8_t kHeapSignature = 0xEC;
constexpr uint32_t kBlockBufferSize = 65536;
constexpr int64_t kPercent = 100;

} // namespace

bool COstStore::RunRawScanStep()
{
    if (m_pStepText)
        m_pStepText->SetWindowText(kStep2Text);
    EnterRawResultsMode();
    if (m_pInfoText)
        m_pInfoText->SetWindowText(kSkipInfoText);
    const bool skippable = !m_bRecoveryMode && m_pTree && m_pTree->GetChildItem(m_hRootItem) != nullptr;
    if (m_pDetailText)
        m_pDetailText->SetWindowText(skippable ? kSearchSkipText : kSearchText);
    if (skippable)
        SetSkipPresentation(true);
    m_rawScanner.m_pInfoText = m_pInfoText;
    m_rawScanner.m_pProgress = m_pProgress;
    m_rawScanner.m_pfnCancel = m_pfnCancel;
    m_rawScanner.m_pCancelData = m_pCancelData;
    if (m_rawScanner.Run())
        return true;
    if (m_pPresentation)
        m_pPresentation->ShowScanWarning(m_rawScanner.GetWarning());
    // Lists that could not be written are incomplete: nothing is recovered
    // from them. A read error keeps what was found before it.
    return !m_rawScanner.HasFailed();
}

bool COstStore::FinishLostItemSteps(bool rawScanOk)
{
    if (!rawScanOk || PollCancel()) {
        if (m_pStepText)
            m_pStepText->SetWindowText(QString());
        if (m_pDetailText)
            m_pDetailText->SetWindowText(QString());
        SetSkipPresentation(false);
        return false;
    }
    if (m_pStepText)
        m_pStepText->SetWindowText(kStep3Text);
    RecoverLostItems();
    SetSkipPresentation(false);
    return true;
}

void COstStore::SetSkipPresentation(bool on)
{
    if (m_pDetailText)
        m_pDetailText->SetBold(on);
    if (m_pPresentation)
        m_pPresentation->SetSkipPresentation(on);
}

void COstStore::SetProgress(uint64_t done, uint64_t total)
{
    if (m_pProgress && total != 0)
        m_pProgress->SetPos(static_cast<int>(done * kPercent / total));
}

void COstStore::RecoverLostItems()
{
    if (m_bSkipTreeWalk) {
        AddAllEmailsFolder();
        return;
    }
    if (!RecoverLostFolders())
        return;
    AddMissingTopRows();
    AddOrphanFolders();
    if (PollCancel())
        return;
    RebuildFolderTree();
    if (m_pStepText)
        m_pStepText->SetWindowText(kStep6Text);
    ExpandTopFolders();
}

// Raw-only mode: one folder that lists every message entry of the raw scan.
void COstStore::AddAllEmailsFolder()
{
    if (m_rawScanner.m_messageLists.m_parentNids.GetCount() == 0 || !m_pTree)
        return;
    const int icon = FolderIconFromContainerClass(kNoteClass);
    const HTREEITEM item = m_pTree->InsertItem(kAllEmailsName, icon, icon, m_hRootItem, TVI_SORT);
    AppendFolderRow(kAllEmailsName, kNoteClass, kPseudoFolderNid, 0, 0);
    m_folders.m_treeItems.SetAt(m_folders.m_treeItems.GetCount() - 1, item);
    m_pTree->Expand(m_hRootItem, TVE_EXPAND);
}

// Step 3: folders of NBT pages the raw search met that the table lacks,
// named from any copy of their block that still reads.
bool COstStore::RecoverLostFolders()
{
    CNodeEntryLists& folders = m_rawScanner.m_folderLists;
    CDiskList& messageParents = m_rawScanner.m_messageLists.m_parentNids;
    // The table's NIDs are asked once per raw entry, of which a large file
    // has many; rows this step adds are in added.
    const std::unordered_set<int64_t> tableNids(m_folders.m_nids.begin(), m_folders.m_nids.end());
    std::unordered_set<int64_t> added;
    std::unordered_set<int64_t> tried;
    const uint64_t total = folders.m_found.GetCount();
    folders.BeginRead();
    CNodeEntry e;
    while (folders.GetNext(e)) {
        if (PollCancel())
            break;
        const uint64_t k = folders.m_found.GetDelivered();
        if (m_pInfoText)
            m_pInfoText->SetWindowText(kFolderProgressFormat.arg(k).arg(total));
        SetProgress(k, total);
        if (added.count(e.nid) || tableNids.count(e.nid) || tried.count(e.bidData))
            continue;
        QString containerClass = kNoteClass;
        uint32_t count = 0;
        const QString name = ReadFolderFromCopies(static_cast<uint64_t>(e.bidData), containerClass, count);
        tried.insert(e.bidData);
        if (name.isEmpty())
            continue;
        added.insert(e.nid);
        uint8_t nidBytes[8];
        for (int i = 0; i < 8; ++i)
            nidBytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(e.nid) >> (8 * i));
        if (count == 0 && messageParents.Contains(nidBytes))
            count = 1;
        if (m_pInfoText)
            m_pInfoText->SetWindowText(name);
        int64_t parent = 0;
        if (e.nid != kRootFolderNid) {
            parent = e.nidParent == kRootFolderNid ? 0 : e.nidParent;
            if (e.nid == parent)
                continue;
        }
        AppendFolderRow(name, containerClass, e.nid, parent, count);
    }
    return !PollCancel();
}

// Step 4: one pseudo folder per missing parent of a message whose data block
// still reads as a heap, under the container "Orphan Folder(s)".
void COstStore::AddOrphanFolders()
{
    if (m_pStepText)
        m_pStepText->SetWindowText(kStep4Text);
    CDiskList& parents = m_rawScanner.m_messageLists.m_parentNids;
    CDiskList& bids = m_rawScanner.m_messageLists.m_bidData;
    parents.BeginRead();
    bids.BeginRead();
    const uint64_t total = bids.GetCount();
    // Message ids examined so far; the page offsets a lookup visits go into
    // a list of their own for each lookup, so the two never mix.
    std::unordered_set<int64_t> examined;
    // The container's NID counts from the start, as if its row were there
    // already; it is added only once there is an orphan to hold.
    std::unordered_set<int64_t> knownNids(m_folders.m_nids.begin(), m_folders.m_nids.end());
    knownNids.insert(kPseudoFolderNid);
    std::vector<uint8_t> buffer(kBlockBufferSize);
    int orphans = 0;
    uint64_t parentValue = 0;
    uint64_t bidValue = 0;
    while (parents.GetNextValue(parentValue) && bids.GetNextValue(bidValue)) {
        if (PollCancel())
            break;
        SetProgress(bids.GetDelivered(), total);
        const int64_t parent = static_cast<int64_t>(parentValue);
        const int64_t bidData = static_cast<int64_t>(bidValue);
        if (parent == 0 || knownNids.count(parent) || !examined.insert(bidData).second)
            continue;
        if (!IsHeapBlock(bidData, buffer))
            continue;
        if (orphans == 0)
            AppendFolderRow(kOrphanContainerName, kNoteClass, kPseudoFolderNid, 0, 0);
        ++orphans;
        knownNids.insert(parent);
        AppendFolderRow(kOrphanFolderFormat.arg(orphans), kNoteClass, parent, kPseudoFolderNid,
                        kOrphanContentCount);
    }
}

bool COstStore::IsHeapBlock(int64_t bidData, std::vector<uint8_t>& buffer)
{
    CInt64List visited;
    CBlockRef block;
    if (!FindBbtEntry(m_ibBbtRoot, static_cast<uint64_t>(bidData), block, visited))
        return false;
    if (block.cb > kBlockBufferSize || block.ib < 0 || static_cast<uint64_t>(block.ib) >= m_file.Size())
        return false;
    buffer.assign(kBlockBufferSize, 0);
    m_file.ReadAt(static_cast<uint64_t>(block.ib), buffer.data(), static_cast<uint64_t>(block.cb));
    uint64_t length = static_cast<uint64_t>(block.cb);
    DecodeBlock(buffer, length, static_cast<uint64_t>(bidData), nullptr, &block);
    return buffer.size() > 2 && length > 2 && buffer[2] == kHeapSignature;
}

// Step 5: the branch is cleared and built again from the whole table.
void COstStore::RebuildFolderTree()
{
    if (!m_pTree)
        return;
    // No row may keep an item of the branch that is deleted below.
    for (HTREEITEM& item : m_folders.m_treeItems)
        item = TVI_ROOT;
    HTREEITEM child = m_pTree->GetChildItem(m_hRootItem);
    while (child) {
        const HTREEITEM next = m_pTree->GetNextItem(child, TVGN_NEXT);
        m_pTree->DeleteItem(child);
        child = next;
    }
    m_expandItems.RemoveAll();
    CDWordList roots;
    FindTopFolders(roots);
    if (m_pStepText)
        m_pStepText->SetWindowText(kStep5Text);
    InsertTopFolders(roots);
    PollCancel();
}
