// A folder's messages, one dispatch each: listed into the grids when the store
// has an item grid, saved through the message writer when it has none.
#include "store/OstStore.h"

#include "platform/ContactCardGrid.h"
#include "platform/ItemGrid.h"
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "platform/StringHelpers.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "platform/WrittenCopy.h"
#include "store/ComposeAhead.h"
#include "store/ItemRenderer.h"
#include "store/MessageWriter.h"
#include "store/TempFileName.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr uint32_t kPercent = 100;

} // namespace

bool COstStore::LoadFolderMessages(HTREEITEM folderItem, CItemGrid* grid, int folderKind, uint8_t searchMode,
                                   CFindCriteria* criteria)
{
    m_nFolderKind = folderKind;
    m_bSearchMode = searchMode;
    m_pFindCriteria = criteria;
    if (grid) {
        m_pItemGrid = grid;
        if (m_pTree)
            m_strFolderName = m_pTree->GetItemText(folderItem);
        if (!searchMode) {
            grid->RemoveAll();
            if (m_pCardGrid)
                m_pCardGrid->RemoveAll();
        }
    }
    const int index = FindFolderIndex(folderItem);
    if (index >= 0 && static_cast<size_t>(index) < m_folders.m_nids.GetCount()) {
        const int64_t folderNid = m_folders.m_nids.GetAt(static_cast<size_t>(index));
        if (m_bRawResults) {
            m_rawMessageBids.RemoveAll();
            m_rawBidsSeen.RemoveAll();
        }
        ListIndexedMessages(static_cast<uint64_t>(folderNid));
        if (m_bRawResults)
            ListRawMessages(folderNid);
    }
    // Rows are announced to the views in batches; the last ones here.
    if (m_pItemGrid)
        m_pItemGrid->Flush();
    return false;
}

// The folder's live messages, as the NBT walk would hand them over.
void COstStore::ListIndexedMessages(uint64_t folderNid)
{
    if (!BuildMessageIndex())
        return;
    const auto first = std::partition_point(m_messageIndex.begin(), m_messageIndex.end(),
                                            [&](const CMessageIndexEntry& e) { return e.nidParent < folderNid; });
    PlanComposing(first, folderNid);
    for (auto it = first; it != m_messageIndex.end() && it->nidParent == folderNid; ++it) {
        if (PollCancel())
            break;
        const CMessageIndexEntry entry = *it;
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

// A save run's workers compose the folder's items while the run delivers
// them in this order.
void COstStore::PlanComposing(std::vector<CMessageIndexEntry>::const_iterator first, uint64_t folderNid)
{
    if (!m_pComposeAhead || m_pItemGrid || m_messageNodeSink)
        return;
    std::vector<CPlannedItem> items;
    for (auto it = first; it != m_messageIndex.cend() && it->nidParent == folderNid; ++it)
        items.push_back({{it->nid, static_cast<uint64_t>(it->bidData), static_cast<uint64_t>(it->bidSub)}, 0});
    m_pComposeAhead->Plan(std::move(items));
}

int COstStore::FindFolderIndex(HTREEITEM item) const
{
    const long long index = m_folders.m_treeItems.Find(item);
    return index < 0 ? -1 : static_cast<int>(index);
}

// The raw scan's entries of this folder, after its live messages. A bidData
// seen before (from the NBT or an earlier entry) was listed already.
void COstStore::ListRawMessages(int64_t folderNid)
{
    if (!m_pRawMessages)
        return;
    m_pRawMessages->BeginRead();
    if (m_pItemGrid)
        m_bSkipRawItems = 0;
    if (m_bSkipRawItems)
        return;
    // A save run with workers learns the folder's entries first, to have
    // them composed while it delivers them in this order.
    const bool plan = m_pComposeAhead && !m_pItemGrid && !m_messageNodeSink;
    std::vector<CRawMessageEntry> planned;
    const auto take = [&](const CRawMessageEntry& entry) {
        if (!m_rawMessageBids.Insert(entry.bidData))
            return;
        if (plan)
            planned.push_back(entry);
        else
            ProcessRawEntry(entry);
    };
    // The folder's own entries where the lists can find them; in the
    // raw-only scan every entry belongs to the one folder there is.
    std::vector<CRawMessageEntry> under;
    if (!m_bSkipTreeWalk && m_pRawMessages->GetEntriesUnder(folderNid, under)) {
        for (const CRawMessageEntry& entry : under) {
            if (PollCancel())
                return;
            take(entry);
        }
    } else {
        CRawMessageEntry entry;
        while (m_pRawMessages->GetNext(entry)) {
            if (PollCancel())
                return;
            if (entry.nidParent == folderNid || m_bSkipTreeWalk)
                take(entry);
        }
    }
    if (!plan)
        return;
    std::vector<CPlannedItem> items;
    items.reserve(planned.size());
    for (const CRawMessageEntry& raw : planned)
        items.push_back({{static_cast<uint64_t>(raw.nid), static_cast<uint64_t>(raw.bidData),
                          static_cast<uint64_t>(raw.bidSub)}, raw.flag});
    m_pComposeAhead->Plan(std::move(items));
    for (const CRawMessageEntry& raw : planned) {
        if (PollCancel())
            break;
        ProcessRawEntry(raw);
    }
}

void COstStore::ProcessRawEntry(const CRawMessageEntry& entry)
{
    try {
        ProcessMessageNode(entry.bidData, static_cast<uint64_t>(entry.nid), entry.bidSub, entry.flag);
    } catch (...) {
        // One message that cannot be handled does not end the folder.
    }
}

void COstStore::ProcessMessageNode(int64_t bidData, uint64_t nid, int64_t bidSub, uint8_t lost)
{
    if (m_messageNodeSink) {
        m_messageNodeSink(bidData, static_cast<uint32_t>(nid), bidSub, lost);
        return;
    }
    const bool engine = m_pEngineFlag && *m_pEngineFlag;
    if (PollCancel())
        return;
    if (!m_pItemGrid) {
        SaveMessageNode({nid, static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)}, lost, engine);
        return;
    }
    CInt64List visited;
    CBlockRef block;
    if (!FindBbtEntry(m_ibBbtRoot, static_cast<uint64_t>(bidData), block, visited))
        return;
    try {
        ReadMessageSummary(static_cast<uint64_t>(block.ib), static_cast<uint64_t>(block.cb),
                           static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub), nid, lost, &block);
    } catch (...) {
        // A message that cannot be read gives no row; the listing goes on.
    }
}

void COstStore::SaveMessageNode(const CItemRowRef& row, uint8_t lost, bool engine)
{
    // The item as a worker composed it, when one did: waiting for it keeps
    // the window alive (the cancel poll pumps it), and a stop meanwhile
    // leaves the item out, as a stop before it would.
    CComposedItem ahead;
    const CComposeAhead::CTake take = m_pComposeAhead
                                          ? m_pComposeAhead->Take(row, lost, ahead, [this] { return PollCancel(); })
                                          : CComposeAhead::CTake::NotPlanned;
    if (take == CComposeAhead::CTake::Stopped)
        return;
    const bool taken = take == CComposeAhead::CTake::Taken;
    // What the worker made for the delivery is used by it or goes: a
    // conversion not placed, a folder for the engine not sent (one sent is
    // the engine's until it answers).
    m_pItemAhead = taken ? &ahead : nullptr;
    const auto forgetAhead = qScopeGuard([this, &ahead] {
        m_pItemAhead = nullptr;
        if (!ahead.convertedPath.isEmpty())
            QFile::remove(ahead.convertedPath);
        if (!ahead.sentAhead)
            ReleaseHandOverFolder(ahead.handOverFolder);
    });
    m_bSavingLost = lost;
    // The dump under its fixed name goes with the item. A worker's item
    // brings one only for the engine (a file or bytes), and the rendering
    // says whether it may write one: without, there is nothing to remove.
    // On the engine's route the next item's dump is written over it instead
    // (the run's end removes the last): a new file per item is dear where
    // the file system looks long for a free inode. An item that brings none
    // must not find the last one there, unless the engine reads its own
    // folder's.
    const bool dumped = taken ? !ahead.dumpPath.isEmpty() || ahead.dumpBytes.has_value()
                              : !m_pRenderer || m_pRenderer->MayWritePropertyDump(*this);
    const bool keepDump = SavesThroughEngine();
    if (keepDump && taken && !dumped && ahead.handOverFolder.isEmpty())
        QFile::remove(PropertyDumpPath());
    CTempFileName dump(!dumped || keepDump ? QString() : PropertyDumpPath());
    // An EML the run only writes out is composed into memory while small:
    // no work file is made, linked or copied, and none removed.
    std::optional<CWrittenCopy> held;
    if (!taken && HoldsComposedEml() && !m_strWorkFolder.isEmpty()) {
        m_strComposeTarget = m_strWorkFolder + (m_strWorkFolder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                           + kHeldEmlName;
        held.emplace(m_strComposeTarget, kHeldEmlLimit, true);
    }
    // One the run's engine converts is composed under the engine's name:
    // it is the engine's input as it stands.
    const bool engineTarget = !taken && !held && m_saveOptions.m_bThroughEngine
                           && m_saveOptions.m_nTarget != kImapTargetCode;
    const QString engineEml = engineTarget ? EngineEmlTarget() : QString();
    if (engineTarget)
        m_strComposeTarget = engineEml;
    const auto composed = qScopeGuard([this, &held, engineTarget] {
        if (held || engineTarget)
            m_strComposeTarget.clear();
    });
    const QString path = taken ? TakeComposedItem(ahead) : ShowItem(0, &row);
    m_bSavingLost = 0;
    if (held && held->m_bytes && !path.isEmpty()) {
        ahead.emlBytes = std::move(held->m_bytes);
        ahead.emlHeld = true;
        m_pItemAhead = &ahead;
    }
    held.reset();
    // The composed file is ours; a long run must not leave one file per item.
    // One in a folder of its own for the engine goes with that folder, when
    // the engine is done with it; one held in memory is no file, unless its
    // delivery wrote it out (a typed item's rewrite). One under the
    // engine's name is written over by the next item, as the dump is.
    const bool ownFile = ahead.handOverFolder.isEmpty();
    const auto removeEml = qScopeGuard([this, &path, &ahead, &engineEml, ownFile] {
        // A big one's data takes a while to free.
        if (ownFile && !path.isEmpty() && !ahead.emlHeld && path != engineEml)
            FileWorkBeside(path, [&path] { return QFile::remove(path); });
    });
    // So is the RTF body the engine reads beside it; a worker's goes with
    // the compose-ahead's files.
    CTempFileName rtf(taken ? QString() : m_itemInfo.m_strRtfBodyFile);
    // An entry of the raw scan with nothing to show is block debris, not an item.
    const bool empty = m_itemInfo.m_strSender.isEmpty() && m_itemInfo.m_strSubject.isEmpty()
                    && m_itemInfo.m_deliveryTime == 0;
    if ((lost && empty) || path.isEmpty())
        return;
    if (engine)
        ++m_nEngineSavedCount;
    ++m_nSavedCount;
    if (m_pDetailText)
        m_pDetailText->SetWindowText(engine ? m_strOutputSubFolder : m_itemInfo.m_strSubject);
    ShowSaveProgress(engine);
    const bool throughEngine = m_saveOptions.m_nTarget == kImapTargetCode || m_saveOptions.m_bThroughEngine;
    if (m_pMessageWriter)
        throughEngine ? m_pMessageWriter->SaveItem(*this, path) : m_pMessageWriter->UploadItem(*this, path);
    else
        throughEngine ? SaveItem(path) : UploadItem(path);
}

// A worker's composition, as if this store had composed the item: its info
// and error, nothing of the item before for the preview and the savers, and
// the run's own share of the composing.
QString COstStore::TakeComposedItem(const CComposedItem& item)
{
    m_itemInfo = item.info;
    m_strComposeError = item.composeError;
    m_composeInput = CComposeInput();
    m_strRtfPreviewFile.clear();
    m_strHeaderTo.clear();
    m_strHeaderCc.clear();
    m_strHeaderBcc.clear();
    m_bHtmlCheckRequest = 0;
    m_bHtmlBody = 0;
    // The engine reads the dump under its fixed name.
    if (!item.dumpPath.isEmpty()) {
        const QString& fixed = PropertyDumpPath();
        if (fixed.isEmpty()
            || std::rename(QFile::encodeName(item.dumpPath).constData(), QFile::encodeName(fixed).constData()) != 0)
            QFile::remove(item.dumpPath);
    }
    if (item.composed && m_pMessageWriter)
        m_pMessageWriter->TakeComposedItem(*this, item);
    // As when the item's own reading fails here: the folder goes on without it.
    if (item.failed) {
        if (!item.path.isEmpty())
            QFile::remove(item.path);
        throw std::runtime_error("the item could not be composed");
    }
    return item.path;
}

// The program temp folder is looked up (and checked) once a run, not once
// an item on the run's thread.
const QString& COstStore::PropertyDumpPath()
{
    if (m_strPropertyDumpPath.isEmpty()) {
        const QString programTemp = GetProgramTempFolder();
        if (!programTemp.isEmpty())
            m_strPropertyDumpPath = programTemp + kPropertyDumpName;
    }
    return m_strPropertyDumpPath;
}

// The count already includes the item about to be written: the planned
// total's own last item is "Saving M of M" at the bar's end, and only items
// past the plan are counted as deleted ones.
void COstStore::ShowSaveProgress(bool engine)
{
    const uint32_t n = engine ? m_nEngineSavedCount : m_nSavedCount;
    if (m_nSaveTotal != 0 && m_nSavedCount <= m_nSaveTotal) {
        if (m_pStepText)
            m_pStepText->SetWindowText(Format("Saving %d of %d", static_cast<int>(n), static_cast<int>(m_nSaveTotal)));
        if (m_pProgress)
            m_pProgress->SetPos(static_cast<int>(static_cast<uint32_t>(n * kPercent) / m_nSaveTotal));
    } else if (!engine) {
        if (m_pStepText)
            m_pStepText->SetWindowText(Format("Saving Deleted Item(s) %d ", static_cast<int>(m_nSavedCount)));
        if (m_pProgress)
            m_pProgress->StepIt();
    }
}
