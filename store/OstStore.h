#pragma once
// The store engine's object for one opened OST or PST file. It only ever reads
// the source file.
#include "platform/CancelCallback.h"
#include "platform/FrameworkLists.h"
#include "platform/Handles.h"
#include "platform/NewFileFolder.h"
#include "platform/OleDateTime.h"
#include "store/BlockRef.h"
#include "store/ComposeInput.h"
#include "store/EngineLink.h"
#include "store/FindCriteria.h"
#include "store/FolderTable.h"
#include "store/HeapBlockMap.h"
#include "store/ItemInfo.h"
#include "store/ItemRowRef.h"
#include "store/MboxFile.h"
#include "store/NamedPropMap.h"
#include "store/PropertyList.h"
#include "store/RawBlockFinder.h"
#include "store/RawMessageLists.h"
#include "store/RawScanner.h"
#include "store/ScanPresentation.h"
#include "store/SaveOptions.h"
#include "store/SeenIdSet.h"
#include "store/StoreFileHandle.h"
#include "store/SubnodeList.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CBinaryFile;
class CComposeAhead;
struct CComposedItem;
class CContactCardGrid;
class CItemGrid;
class CItemRenderer;
class CMailPreviewModel;
class CMessageWriter;
class CPropertyGridModel;
class CRichText;
struct CMessageSummary;
class CPlannerCtrl;
class CProgressCtrl;
class CSnapshotSourceCheck;
class CSpillBuffer;
class CStaticText;
class CStoreFolder;
class CImapClient;
class CTreeCtrl;
class QIODevice;

inline const QString kOpenErrorText = QStringLiteral("Unable to open sorce file");

// What a listing reads of a message's transport headers: far more than the
// headers before any real From field. A crafted value that claims more is cut
// here, not written out whole for every listed message.
inline constexpr uint64_t kSummaryHeadersLimit = 256 * 1024;

// The accepted shape of one B-tree page, as CheckBtPage read it.
struct CBtPageShape
{
    uint16_t cEnt = 0;
    uint16_t cEntMax = 0;
    uint8_t cbEnt = 0;
    uint8_t cLevel = 0;
};

class COstStore
{
public:
    explicit COstStore(const QString& workFolder);
    virtual ~COstStore();
    COstStore(const COstStore&) = delete;
    COstStore& operator=(const COstStore&) = delete;

    // Header and state
    bool Open(const QString& path);
    // For composing items of source's save run on another thread: the same
    // file through a descriptor of its own, read as source reads it (layout,
    // roots, named properties, raw-scan lookups), with source's renderer
    // and save choices. False when the file cannot be held again.
    bool OpenForComposing(const COstStore& source);
    // A file shorter than the end its header gives (a cut-short copy): what
    // lies beyond is missing. Empty for a whole file, else the text that
    // tells the user so.
    QString ShortFileText() const;
    QString GetLastErrorText() const { return m_strLastError; }
    void SetLastErrorText(const QString& text) { m_strLastError = text; }
    int IsAnsi() const { return m_bAnsi; }
    void SetAnsi(int value) { m_bAnsi = value; }
    int GetCryptMethod() const { return m_cryptMethod; }
    void SetCryptMethod(int value) { m_cryptMethod = value; }
    void SetCancelCallback(ScanCancelCallback callback, void* data);
    // Calls the cancel callback (which keeps the window alive); true when
    // the user cancelled, or when the save run in progress was stopped.
    bool PollCancel() const;

    // B-trees
    bool CheckBtPage(const uint8_t* page, CBtPageShape& shape, bool isBbt);
    void ReadBtEntries(const uint8_t* page, const CBtPageShape& shape, CInt64List& keys, CInt64List& childIbs);
    int64_t ScanBtEntries(const uint8_t* page, const CBtPageShape& shape, uint64_t key, bool search,
                          CInt64List& childIbs, CInt64List& keys);
    void ReadNbtLeafEntries(const uint8_t* page, const CBtPageShape& shape, CInt64List& nids,
                            CInt64List& bidData, CInt64List& bidSub, CInt64List& parentNids);
    void ReadNbtPage(int64_t ib, CInt64List& queue, CInt64List& nids, CInt64List& bidData,
                     CInt64List& bidSub, CInt64List& parentNids);
    void WalkBTrees(CInt64List& nids, CInt64List& bidData, CInt64List& bidSub, CInt64List& parentNids);
    bool FindInBbtLeaf(const uint8_t* page, const CBtPageShape& shape, uint64_t bid, CBlockRef& block);
    bool LookupBbtPage(int64_t pageIb, uint64_t bid, CBlockRef& block, CInt64List& visited, CInt64List& pending);
    bool FindBbtEntry(int64_t pageIb, uint64_t bid, int64_t& ib, int64_t& cb, CInt64List& visited);
    bool FindBbtEntry(int64_t pageIb, uint64_t bid, CBlockRef& block, CInt64List& visited);
    void WalkNbtLevel(const uint8_t* page, const CBtPageShape& shape, uint64_t key, bool findMode,
                      int64_t& bidData, int64_t& bidSub);
    void SearchNbt(int64_t pageIb, uint64_t key, bool findMode, int64_t& bidData, int64_t& bidSub);
    // The NBT's message entries by parent folder, each folder's in the order
    // SearchNbt meets them, so that a folder load costs its own messages and
    // not a walk of the whole tree. Built by the first folder load after a
    // scan (or a snapshot reload, or a change of layout); false when the walk
    // was cancelled, and then nothing is kept.
    bool BuildMessageIndex();
    void DropMessageIndex();

    // Blocks, data trees and subnodes
    bool FetchBlock(uint64_t bid, std::vector<uint8_t>& buffer, CBlockRef& block);
    void ReadDataBlock(uint64_t bid, QIODevice& output);
    // A node's data appends at most limit bytes, at most the tree's declared
    // total and at most what the file can back (ValueSizeBound).
    void ReadDataTree(uint64_t bid, QIODevice& output, uint64_t limit = UINT64_MAX);
    void DecodeBlock(std::vector<uint8_t>& buffer, uint64_t& length, uint64_t bid, CHeapBlockMap* blockMap,
                     const CBlockRef* known = nullptr);
    void LoadSubnodeList(uint64_t bidSub, CSubnodeList& list);
    void ParseSubnodeBlock(const uint8_t* bytes, uint32_t size, CSubnodeList& list);
    void FindSubnode(uint32_t nid, const CSubnodeList& list, QIODevice& output, uint64_t& bidSubOut,
                     uint64_t limit = UINT64_MAX);
    // False when the file could not take every byte of the value.
    bool FindSubnode(uint32_t nid, const CSubnodeList& list, CBinaryFile& output, uint64_t& bidSubOut,
                     uint64_t limit = UINT64_MAX);
    // False when the bytes passed the buffer's limit and its file could not
    // take every one of them.
    bool FindSubnode(uint32_t nid, const CSubnodeList& list, CSpillBuffer& output, uint64_t& bidSubOut,
                     uint64_t limit = UINT64_MAX);
    // The most bytes one value read from this store can hold: the file's size,
    // times deflate's largest expansion in files whose blocks may be compressed.
    uint64_t ValueSizeBound() const;

    // Property contexts
    void ReadNodeProperties(uint64_t bidData, CPropertyList& props, const CSubnodeList& subnodes,
                            CHeapBlockMap& blockMap);
    void ParsePropertyContext(const uint8_t* buffer, uint64_t length, CPropertyList& props,
                              const CSubnodeList& subnodes, const CHeapBlockMap* blockMap, bool headersOnly);
    bool ResolveHid(uint64_t length, const uint8_t* buffer, uint16_t ibHnpm, uint32_t hid,
                    const CHeapBlockMap* blockMap, uint32_t& start, uint32_t& end) const;

    // Folder listing, search and saving
    bool LoadFolderMessages(HTREEITEM folderItem, CItemGrid* grid, int folderKind, uint8_t searchMode,
                            CFindCriteria* criteria);
    int FindFolderIndex(HTREEITEM item) const;
    void ProcessMessageNode(int64_t bidData, uint64_t nid, int64_t bidSub, uint8_t lost);
    bool ReadMessageSummary(uint64_t ib, uint64_t cb, uint64_t bidData, uint64_t bidSub, uint64_t nid,
                            uint8_t lost, const CBlockRef* known = nullptr);
    QString ShowItem(int unused, const CItemRowRef* row);
    // A raw-scan entry with no sender, subject or delivery time is block
    // debris, not an item: the listing shows no row for it.
    bool IsBlockDebris(const CPropertyList& props);
    // The same test of a raw-scan entry by its blocks, as a save run finds it
    // when it composes the entry.
    bool IsBlockDebrisEntry(uint64_t bidData, uint64_t bidSub);
    QString FormatContactText(const CPropertyList& props, uint64_t bidSub);
    // One labelled line of a typed item text, in the form of the store's mode
    // (saving mode marks it with "<ITEM>" for the composer and the engine).
    // Line breaks and the markers are taken out of the value, so store text
    // can never forge a line of its own.
    QString AppendItemLine(const QString& text, const QString& value, const QString& label) const;
    QString AppendItemNumber(const QString& text, int32_t number, const QString& label) const;
    QString AppendItemByte(const QString& text, uint8_t value, const QString& label) const;
    // Deliver one composed item of a save run: through the conversion
    // engine, or without it (IMAP, store folder, MBOX or a copy). False, with
    // the reason reported through ReportItemFailure, when the item did not
    // reach its target.
    bool SaveItem(const QString& emlPath);
    // The item descriptor's info file for the engine; false when it could
    // not be written whole (then there is none).
    bool WriteItemInfoFile();
    // The same of info, at path (written over in place).
    static bool WriteItemInfoFileAt(const QString& path, CItemInfo& info);
    // Whether the run's items go to its engine each in a folder of its own
    // (its EML, info file and property dump), sent without waiting for the
    // engine's answer: PST output that is not split (a split looks at the
    // file's size after every item).
    bool SendsItemsAhead() const;
    // The item being saved lies in a folder of its own and goes to the
    // engine that way (SendItemAhead).
    bool SendsThisItemAhead() const;
    // Gives an item's folder of SendsItemsAhead back once the engine is done
    // with it (or it was not sent): the compose workers use it again.
    void ReleaseHandOverFolder(const QString& folder);
    // The last item's files for the engine (its info file, its property
    // dump and its EML in the work folder), once the engine has been
    // closed: they name and hold the user's mail, and must not outlive the
    // run.
    void RemoveEngineItemFiles();
    // Lets go of the destination folder the run's EML files were written
    // into (held open from one item to the next): the next run finds the
    // folder by its name again.
    void ReleaseOutputFolder() { m_outputFolder.Release(); }
    // Whether the run's engine makes one file of each item, under a name the
    // run picks (MSG and the text formats; not PST, PDF or IMAP): such an
    // item can be converted before its turn, into a file of its own.
    bool ConvertsEachItemToOneFile() const;
    // A compose worker's conversion of the item it composed, with its own
    // (quiet) engine, to outputPath: true when the engine made it without a
    // word. Nothing is reported; the run converts a failed item itself.
    bool ConvertAhead(const QString& emlPath, const QString& outputPath);
    bool UploadItem(const QString& emlPath);
    // Whether the save run hands its items to the conversion engine (every
    // format of its own, and IMAP, which sends the engine's EML).
    bool SavesThroughEngine() const
    {
        return m_saveOptions.m_bThroughEngine || m_saveOptions.m_nTarget == kImapTargetCode;
    }
    // Whether the composed EML itself becomes the output file (saving EML
    // files without the engine).
    bool DeliversComposedFile() const
    {
        return !SavesThroughEngine() && !m_saveOptions.m_bStoreTarget && m_nSaveType != kSaveTypeMbox;
    }
    // Whether the run only writes each composed EML out, as an EML file or
    // an MBOX message (no engine, no store folder): a small one is then
    // composed into memory rather than a work file (CComposedItem::emlHeld).
    bool HoldsComposedEml() const
    {
        return (m_nSaveType == kSaveTypeEml || m_nSaveType == kSaveTypeMbox) && !SavesThroughEngine()
            && !m_saveOptions.m_bStoreTarget;
    }
    // Without a viewer, nothing but the composer and the engine's property
    // dump reads an item's values and bodies: they stay in memory instead of
    // work files (up to kHeldValueLimit each). Only the RTF body the engine
    // may take is written out (see CItemComposer::ComposeItemEml).
    bool ComposesInMemory() const { return m_pItemGrid == nullptr; }
    // Only a save run's reads: every other reader of a store (a listing, a
    // search, a store read without a viewer) gets its big values as files.
    bool HoldsValuesInMemory() const { return m_nSaveType != kSaveTypeNone && ComposesInMemory(); }
    // The store-folder target: the item's EML becomes a new, unread message
    // of m_pStoreFolder, whole or not at all. False (and a failure noted for
    // the run) when it could not be read or written.
    bool WriteToStoreFolder(const QString& emlPath);
    // Notes on the run's failure list that the item being saved is missing
    // from the output, and why.
    void ReportItemFailure(const QString& reason);
    // Stops the run: the store's loops end and the reason is reported.
    void StopSaveRun(const QString& reason);
    // Appends the EML to the run's MBOX file (m_mboxFile).
    bool AppendToMbox(const QString& emlPath);
    // work, the file work on an item's file at path (delivering it,
    // removing it): for a big one done beside the run's thread, which is the
    // window's, while the run's cancel poll keeps the window served (it
    // takes as long as the item is big); for a small one here. work reports
    // nothing itself. A throw from work (memory run out in a big item's
    // copy) fails that item alone: false, with reason (when given) set to
    // what, followed by the cause where it is known. size, when given, gets
    // the file's size (-1 when it cannot be looked at) before work runs, for
    // work to use.
    bool FileWorkBeside(const QString& path, const std::function<bool()>& work, QString* reason = nullptr,
                        const QString& what = QString(), int64_t* size = nullptr);
    // The output file name of the current item for the run's convert code;
    // empty for a code that names no file.
    QString MakeOutputFileName() const;
    void SetPreviewMode(CItemGrid* grid) { m_pItemGrid = grid; }

    // PST target and split
    // The output PST's name: the source's file name upper-cased, ".OST" made
    // ".PST", with the run's name prefix when it goes through the engine.
    QString MakePstName() const;
    // The container class of the folder at item; empty for none of ours.
    QString GetFolderClass(HTREEITEM item) const;
    // After each item added to the PST: a new PST once the engine reports
    // the split size. A failed restart stops the run (see m_bSaveStopped).
    void CheckPstSplit();
    // A run's start: no PST size known yet, nothing stopped.
    void ResetSaveRunState();
    // A FILETIME (UTC) as a local date for the saving filter; invalid when
    // either conversion fails.
    static COleDateTime FileTimeToDate(uint32_t low, uint32_t high);

    // Lost-item recovery and scan snapshots
    // Scan step 2, the raw search (the scan driver loads the named-property
    // map again after it), then steps 3 to 6 unless the user stopped it.
    // False when the lists could not be written: a warning was shown and
    // nothing is recovered.
    bool RunRawScanStep();
    // False when the scan ended here (stop, or a failed raw search).
    bool FinishLostItemSteps(bool rawScanOk);
    void RecoverLostItems();
    // False, with the reason in errorText, when nothing was written: a save
    // never leaves a partial file at path.
    bool SaveSnapshot(const QString& path, QString& errorText);
    // False, with the reason in errorText, when the snapshot is unusable;
    // then nothing of it was added to the store.
    bool LoadSnapshot(const QString& path, QString& errorText);
    bool WriteSnapshotFolders(CSnapshotWriter& writer);
    bool ReadSnapshotFolders(CSnapshotReader& reader, bool apply);
    // Without apply, each folder entry's data block is noted in check.
    bool ReadSnapshotFolderEntries(CSnapshotReader& reader, bool apply, CSnapshotSourceCheck* check = nullptr);
    // The snapshot branch of a scan: false, with the reason shown, when the
    // snapshot is unusable; else raw-results mode is on.
    bool ReloadSnapshot(const QString& path);
    // From here on, lookups and folder loads also use the raw scan's lists.
    void EnterRawResultsMode();

    // Scan and folder tree
    void Scan(CTreeCtrl* tree, bool recoveryMode, const QString& snapshotPath);
    void BuildFolderTree(CInt64List& nids, CInt64List& bidData, CInt64List& bidSub, CInt64List& parentNids);
    void FindTopFolders(CDWordList& roots);
    void InsertFolderTree(int64_t nid, HTREEITEM parentItem, CDWordList& inserted);
    QString ReadFolderAt(uint64_t bid, int64_t ib, int64_t cb, QString& containerClass, uint32_t& count);
    QString ReadFolderFromCopies(uint64_t bid, QString& containerClass, uint32_t& count);
    // The tree item of the store's IPM subtree, the folder whose children a
    // mail program shows as the store's top folders; null when the scan did
    // not find it. A PST's message store names it; an OST's (an Exchange
    // mailbox's) names it by a server id the file does not hold, and there
    // it is the "IPM_SUBTREE" folder below a child of the root folder.
    HTREEITEM FindIpmSubtreeItem();
    // The NID of the folder at item; 0 for none of the table's.
    int64_t GetFolderNid(HTREEITEM item) const;

    // Named-property map
    void LoadNamedPropMap();
    void ReadNameIdEntries(const uint8_t* entries, uint32_t size, const CStringList& guids,
                           std::span<const uint8_t> strings);

    // When set, message-mode searches hand their nodes here instead of
    // dispatching them (a save run counts its items, tests observe the NBT
    // walk through it); lost is set for the raw scan's entries.
    std::function<void(int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t lost)> m_messageNodeSink;

    bool m_bRecoveryMode = false;
    // What the last top-level composition left for the preview and the
    // savers: its body files and UTF-16 flag (in m_composeInput), the RTF
    // file the preview shows, the three header texts, and the HTML-body flag
    // that a set request flag asks the next composition to decide.
    CComposeInput m_composeInput;
    QString m_strRtfPreviewFile;
    QString m_strHeaderTo;
    QString m_strHeaderCc;
    QString m_strHeaderBcc;
    uint8_t m_bHtmlCheckRequest = 0;
    uint8_t m_bHtmlBody = 0;
    // Why the last composition gave no file, for the run to report.
    QString m_strComposeError;
    bool m_b4KPages = false;
    uint16_t m_cEnt4K = 0;
    uint16_t m_cEntMax4K = 0;
    uint8_t m_cbEnt4K = 0;
    uint8_t m_cLevel4K = 0;
    bool m_bFromSnapshot = false;
    CInt64List m_folderNids;
    CInt64List m_folderBidData;
    CInt64List m_folderBidSub;
    CInt64List m_folderParentNids;
    uint8_t m_bSkipRawItems = 0;
    bool m_bSkipTreeWalk = false;
    QString m_strWorkFolder;
    QString m_strLastError;
    int m_bAnsi = 0;
    // The layout the file's own header gives, whatever a snapshot or a retry
    // in the other layout set afterwards.
    bool m_bHeaderAnsi = false;
    bool m_bHeader4K = false;
    int m_cryptMethod = 0;
    // The file's end as its header gives it (ibFileEof).
    uint64_t m_nHeaderFileEof = 0;
    CStoreFileHandle m_file;
    int64_t m_ibBbtRoot = 0;
    int64_t m_ibNbtRoot = 0;
    CFolderTable m_folders;
    CNamedPropMap m_namedProps;
    CTreeCtrl* m_pTree = nullptr;
    CStaticText* m_pStepText = nullptr;
    CStaticText* m_pInfoText = nullptr;
    CStaticText* m_pDetailText = nullptr;
    CProgressCtrl* m_pProgress = nullptr;
    // Set by a scan of a file that has neither a store's magic nor a folder.
    uint8_t m_bInvalidFile = 0;
    ScanCancelCallback m_pfnCancel = nullptr;
    void* m_pCancelData = nullptr;
    CItemGrid* m_pItemGrid = nullptr;
    HTREEITEM m_hRootItem = nullptr;
    CTreeItemList m_expandItems;
    QString m_strSourcePath;
    CEngineLink m_engineLink;
    // The size of the PST the engine is writing, as it last reported it.
    int64_t m_nPstSize = 0;
    // Set when a PST split could not start a new engine: the store's loops
    // stop, so the run ends instead of losing every later item.
    bool m_bSaveStopped = false;
    // The folder being saved, in the source store and in the folder tree.
    QString m_strCurFolderPath;
    HTREEITEM m_hCurFolderItem = nullptr;
    CItemInfo m_itemInfo;
    uint32_t m_nSavedCount = 0;
    uint32_t m_nEngineSavedCount = 0;
    uint32_t m_nSaveTotal = 0;
    // Set while the item being saved is an entry of the raw scan (Lost/Deleted).
    uint8_t m_bSavingLost = 0;
    CSaveOptions m_saveOptions;
    // The folder being saved below the destination: empty or ending with "/".
    QString m_strOutputSubFolder;
    // Output format code of the run (TXT 0, RTF 1, MSG 3, DOC 4, HTML 5,
    // MHTML 10, EML 1024, PDF 2001).
    int32_t m_nConvertCode = 0;
    // The run's SaveType as copied into the store; 5 selects the MBOX writer.
    int32_t m_nSaveType = 0;
    CMboxFile m_mboxFile;
    CSeenIdSet m_rawBidsSeen;
    CSeenIdSet m_rawMessageBids;
    bool m_bRawResults = false;
    // Set by the raw recovery scan; answers lookups in raw-results mode.
    const CRawBlockFinder* m_pRawBlocks = nullptr;
    // Set by the raw recovery scan; its message entries, read by folder loads.
    CRawMessageLists* m_pRawMessages = nullptr;
    int32_t m_nFound = 0;
    int32_t m_nUnread = 0;
    QString m_strFolderName;

    CRawScanner m_rawScanner;
    CRawMessageReader m_rawMessageReader{m_rawScanner.m_messageLists};
    // The progress window's skip presentation and warnings; null shows none.
    CScanPresentation* m_pPresentation = nullptr;

    // Listing state, set by LoadFolderMessages.
    int32_t m_nFolderKind = 0;
    uint8_t m_bSearchMode = 0;
    CFindCriteria* m_pFindCriteria = nullptr;
    // The item list's contact cards and planner, set by the user interface.
    CContactCardGrid* m_pCardGrid = nullptr;
    CPlannerCtrl* m_pPlanner = nullptr;
    // The main frame's engine flag, read by each saving dispatch; null reads as 0.
    const uint8_t* m_pEngineFlag = nullptr;
    // The export side of a save run; null composes and writes nothing.
    CMessageWriter* m_pMessageWriter = nullptr;
    // The save run's workers that compose items ahead (not owned); null
    // composes each item when its turn comes.
    CComposeAhead* m_pComposeAhead = nullptr;
    // Where an item composed for the conversion engine leaves its property
    // dump: the program temp folder's kPropertyDumpName, which the engine
    // reads (looked up once a run), or a worker's own file (set for it).
    // Empty when that folder cannot be used.
    const QString& PropertyDumpPath();
    QString m_strPropertyDumpPath;
    // Where a worker composes the item it hands to the engine: a file of
    // the item's own folder, written over in place (set for it). Empty: the
    // composition makes a new work file.
    QString m_strComposeTarget;
    // The item info file the engine reads; see ItemInfoPath.
    QString m_strItemInfoPath;
    // Items a save run has composed here. The composition removes what it
    // writes as it goes, so the work folder is swept only before every so
    // many of them, for what an item cut short left there.
    uint32_t m_nItemsComposed = 0;
    // The item being delivered as a worker composed it, handed over whole
    // (CComposeAhead::Take): what the worker made of it beside the EML (its
    // conversion, dump, bytes, folder for the engine) and what its delivery
    // did with that (sent ahead). Null for an item composed here; set only
    // while the item is delivered (SaveMessageNode owns it).
    CComposedItem* m_pItemAhead = nullptr;
    // The run's target folder of the local mail store (not owned).
    CStoreFolder* m_pStoreFolder = nullptr;
    // The run's logged-in IMAP client and its mailbox (the client not owned).
    CImapClient* m_pImap = nullptr;
    QString m_strImapMailbox;

    // Item rendering: the renderer installed on the store, the preview and
    // the advanced-properties grid it fills in viewer mode, and the hidden
    // rich-text control of the frame.
    CItemRenderer* m_pRenderer = nullptr;
    CMailPreviewModel* m_pPreview = nullptr;
    CPropertyGridModel* m_pPropertyGrid = nullptr;
    CRichText* m_pRichText = nullptr;
    // The appointment start the appointment text leaves (FILETIME, UTC).
    uint64_t m_apptStartTime = 0;

private:
    void ReportSaveStopped();
    // One strings record to the save run, by the main window (WM_COPYDATA).
    void SendRunReport(const QString& first, const QString& second) const;
    uint32_t PageSize() const;
    bool ReadBtPage(int64_t ib, bool isBbt, uint8_t* page, CBtPageShape& shape);
    void SearchNbtPage(int64_t pageIb, uint64_t key, bool findMode, int64_t& bidData, int64_t& bidSub,
                       std::unordered_set<int64_t>& visited, int depth);
    void DecodeDataBytes(std::vector<uint8_t>& buffer, uint64_t& length, const CBlockRef& block,
                         uint64_t key, int method);
    void AppendDecodedBlock(uint64_t bid, QIODevice& output);
    // One value being read from a data tree or a single block: where its bytes
    // go and what it may still produce and read. A crafted tree can name one
    // block many times, alias many BIDs to one place in the file or claim a
    // size it does not hold; each block counts once and the budgets end it.
    struct CValueRead
    {
        std::function<void(const uint8_t* bytes, uint64_t length)> append;
        // Told once, before any bytes, what a data tree declares it holds
        // (capped by outputLeft): a hint, the bytes may fall short of it.
        std::function<void(uint64_t total)> expect;
        uint64_t outputLeft = 0;
        // Set by append when its output takes no more: the value ends there.
        bool stopped = false;
        uint64_t storedLeft = 0;
        std::unordered_set<uint64_t> bids;
        std::unordered_set<int64_t> offsets;
    };
    void ReadValue(uint64_t bid, bool tree, CValueRead& read);
    void FindSubnode(uint32_t nid, const CSubnodeList& list, CValueRead& read, uint64_t& bidSubOut);
    bool FetchValueBlock(uint64_t bid, CValueRead& read, std::vector<uint8_t>& buffer, CBlockRef& block);
    void AppendValueLeaf(uint64_t bid, CValueRead& read);
    void ReadDataTreeLevel(uint64_t bid, CValueRead& read, int depth);
    void ReadDataTreeEntries(const uint8_t* bytes, uint64_t length, CValueRead& read, int depth);
    bool DecodeHeapForm(std::vector<uint8_t>& buffer, uint64_t& length, const CBlockRef& block,
                        uint64_t bid, int& method);
    void CollectTreeLeaves(const uint8_t* bytes, uint64_t length, std::vector<uint64_t>& leaves,
                           std::unordered_set<uint64_t>& visited, int depth);
    void GatherHeap(std::vector<uint8_t>& buffer, uint64_t& length, uint64_t bid, CHeapBlockMap* blockMap);
    struct CBthRecords
    {
        CInt16List propIds;
        CInt16List propTypes;
        CDWordList hnids;
    };
    void ReadBthLevel(const uint8_t* buffer, uint64_t length, uint16_t ibHnpm, uint32_t hid, int levels,
                      const CHeapBlockMap* blockMap, CBthRecords& records, std::unordered_set<uint32_t>& visited,
                      int depth);
    void AddPropertyRecord(const uint8_t* buffer, uint64_t length, uint16_t ibHnpm, uint16_t propId,
                           uint16_t propType, uint32_t hnid, CPropertyList& props, const CSubnodeList& subnodes,
                           const CHeapBlockMap* blockMap, bool headersOnly);
    void AddSubnodeValue(uint16_t propId, uint16_t propType, uint32_t hnid, CPropertyList& props,
                         const CSubnodeList& subnodes, uint64_t limit);
    QString NewTempDataPath() const;

    // Lost-item recovery steps
    void SetSkipPresentation(bool on);
    void SetProgress(uint64_t done, uint64_t total);
    void AddAllEmailsFolder();
    bool RecoverLostFolders();
    void AddOrphanFolders();
    bool IsHeapBlock(int64_t bidData, std::vector<uint8_t>& buffer);
    void RebuildFolderTree();

    // Listing steps
    void ListRawMessages(int64_t folderNid);
    void ProcessRawEntry(const CRawMessageEntry& entry);
    void SaveMessageNode(const CItemRowRef& row, uint8_t lost, bool engine);
    QString TakeComposedItem(const CComposedItem& item);
    // The engine's input for the item: the composed file under the engine's
    // name in the work folder (work), and the item's info file. False, with
    // the reason, when either could not be made.
    bool HandItemToEngine(const QString& emlPath, QString& work, QString& reason);
    // Where an item the run composes for its engine is composed: the
    // engine's own name in the work folder (nothing to link); empty when
    // that folder cannot be used.
    QString EngineEmlTarget() const;
    int32_t EngineConvertCode() const;
    // Where the item's info file goes; empty when that folder cannot be used.
    const QString& ItemInfoPath();
    // Puts the item a worker converted ahead (CComposedItem::convertedPath)
    // under the free output name the engine would have been given; false
    // (the file gone) when the item is to be converted here after all.
    bool PlaceConvertedAhead();
    // Tells the run (kOutputNamedText) when an output was written under
    // another name than the one chosen for it.
    void TellOutputNamed(const QString& chosen, const QString& written) const;
    // Sends the item in its folder for the engine (CComposedItem::
    // handOverFolder) without waiting; false (reported) when it could not be
    // sent.
    bool SendItemAhead();
    void ShowSaveProgress(bool engine);
    QString ComposeItemEml(const CItemRowRef& row);
    void ReadSummaryFields(const CPropertyList& props, CMessageSummary& summary);
    QString SenderText(const CPropertyList& props, const CMessageSummary& summary);
    void AddListingRow(const CPropertyList& props, const CMessageSummary& summary, const CItemRowRef& row,
                       uint8_t lost);
    void AddAppointment(const CPropertyList& props, const CMessageSummary& summary, uint8_t lost);
    // The property id the store's named-property map gives a LID (any
    // property set); kNoNamedPropId for a LID it lacks.
    uint16_t NamedPropId(uint32_t lid) const;
    void AddContactCard(const CPropertyList& props, uint64_t bidSub, uint8_t lost);
    void HandleSearchMessage(const CPropertyList& props, const CMessageSummary& summary, const CItemRowRef& row,
                             uint8_t lost);
    bool MatchesFindCriteria(const CFindCriteria& criteria, const CMessageSummary& summary,
                             const QString& displayTo) const;
    void AddFindRow(const CFindCriteria& criteria, const CMessageSummary& summary, const CItemRowRef& row,
                    uint8_t lost);
    void CountForReport(CFindCriteria& criteria, const CMessageSummary& summary, const QString& displayTo);

    struct CMessageIndexEntry
    {
        uint64_t nidParent;
        uint64_t nid;
        int64_t bidData;
        int64_t bidSub;
    };
    void IndexNbtPage(int64_t pageIb, std::unordered_set<int64_t>& visited, int depth, bool& cancelled);
    void ListIndexedMessages(uint64_t folderNid);
    void PlanComposing(std::vector<CMessageIndexEntry>::const_iterator first, uint64_t folderNid);
    // Sorted by parent, walk order kept within a parent.
    std::vector<CMessageIndexEntry> m_messageIndex;
    bool m_bMessageIndexBuilt = false;
    bool m_bBuildingMessageIndex = false;
    // The layout the index was read under; another one reads other entries.
    int64_t m_ibIndexedNbtRoot = 0;
    bool m_bIndexedAnsi = false;
    bool m_bIndexed4K = false;

    // The block of the message being listed; kept so a long listing costs no
    // 64 KB allocation per message.
    std::vector<uint8_t> m_summaryBuffer;

    // One insertion of folder rows into the tree: which rows are children of
    // which NID (in table order) and which rows are in the tree already.
    struct CFolderInsertion
    {
        std::unordered_map<int64_t, std::vector<uint32_t>> children;
        std::vector<uint8_t> inserted;
        CDWordList* insertedRows = nullptr;
    };
    void BeginFolderInsertion(CFolderInsertion& insertion, CDWordList& insertedRows) const;
    // Each root row under the store's item with everything below it, until
    // the scan is cancelled.
    void InsertTopFolders(const CDWordList& roots);
    HTREEITEM InsertFolderRow(CFolderInsertion& insertion, uint32_t row, HTREEITEM parentItem);
    bool InsertDescendants(CFolderInsertion& insertion, int64_t nid, HTREEITEM parentItem);
    void ExpandTopFolders();
    void NoteWalkStart();
    void NoteWalkProgress(size_t done, size_t total);
    void ReadFolderEntries(const CInt64List& nids, const CInt64List& bidData, const CInt64List& parentNids);
    bool IsReadableFolderBlock(int64_t ib, int64_t cb) const;
    void ReadFolderBlock(uint64_t bid, const CBlockRef& block, const CBlockRef* known, QString& name,
                         QString& containerClass, uint32_t& count);
    void AppendFolderRow(const QString& name, const QString& containerClass, int64_t nid, int64_t parentNid,
                         uint32_t count);
    void AddMissingTopRows();
    void FinishScan();

    std::vector<uint8_t> m_dataBlockBuffer;
    std::vector<uint8_t> m_folderBlockBuffer;
    // ReadNodeProperties' buffer, kept while no bigger than this.
    static constexpr size_t kKeptNodeBufferBytes = 256 * 1024;
    std::vector<uint8_t> m_nodeBlockBuffer;
    // The folder an EML held in memory is written into (see UploadItem).
    CNewFileFolder m_outputFolder;
};
