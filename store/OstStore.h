#pragma once
// The store engine's object for one opened OST or PST file. It only ever reads
// the source file.
#include "platform/CancelCallback.h"
#include "platform/FrameworkLists.h"
#include "platform/Handles.h"
#include "store/BlockRef.h"
#include "store/ComposeInput.h"
#include "store/EngineLink.h"
#include "store/FolderTable.h"
#include "store/HeapBlockMap.h"
#include "store/ItemInfo.h"
#include "store/PropertyList.h"
#include "store/RawBlockFinder.h"
#include "store/SaveOptions.h"
#include "store/StoreFileHandle.h"
#include "store/SubnodeList.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class QIODevice;

inline const QString kOpenErrorText = QStringLiteral("Unable to open sorce file");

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
    QString GetLastErrorText() const { return m_strLastError; }
    void SetLastErrorText(const QString& text) { m_strLastError = text; }
    int IsAnsi() const { return m_bAnsi; }
    void SetAnsi(int value) { m_bAnsi = value; }
    int GetCryptMethod() const { return m_cryptMethod; }
    void SetCryptMethod(int value) { m_cryptMethod = value; }
    void SetCancelCallback(ScanCancelCallback callback, void* data);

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
    void ProcessMessageNode(int64_t bidData, uint32_t nid, int64_t bidSub, int lost);

    // Blocks, data trees and subnodes
    bool FetchBlock(uint64_t bid, std::vector<uint8_t>& buffer, CBlockRef& block);
    void ReadDataBlock(uint64_t bid, QIODevice& output);
    void ReadDataTree(uint64_t bid, QIODevice& output);
    void DecodeBlock(std::vector<uint8_t>& buffer, uint64_t& length, uint64_t bid, CHeapBlockMap* blockMap,
                     const CBlockRef* known = nullptr);
    void LoadSubnodeList(uint64_t bidSub, CSubnodeList& list);
    void ParseSubnodeBlock(const uint8_t* bytes, uint32_t size, CSubnodeList& list);
    void FindSubnode(uint32_t nid, const CSubnodeList& list, QIODevice& output, uint64_t& bidSubOut);

    // Property contexts
    void ReadNodeProperties(uint64_t bidData, CPropertyList& props, const CSubnodeList& subnodes,
                            CHeapBlockMap& blockMap);
    void ParsePropertyContext(const uint8_t* buffer, uint64_t length, CPropertyList& props,
                              const CSubnodeList& subnodes, const CHeapBlockMap* blockMap, bool headersOnly);
    bool ResolveHid(uint64_t length, const uint8_t* buffer, uint16_t ibHnpm, uint32_t hid,
                    const CHeapBlockMap* blockMap, uint32_t& start, uint32_t& end) const;

    // Until the message listing is built, message-mode searches hand their
    // nodes to this sink (tests observe the walk through it).
    std::function<void(int64_t bidData, uint32_t nid, int64_t bidSub)> m_messageNodeSink;

    bool m_bRecoveryMode = false;
    CComposeInput m_composeInput;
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
    int m_cryptMethod = 0;
    CStoreFileHandle m_file;
    int64_t m_ibBbtRoot = 0;
    int64_t m_ibNbtRoot = 0;
    CFolderTable m_folders;
    ScanCancelCallback m_pfnCancel = nullptr;
    void* m_pCancelData = nullptr;
    void* m_pItemGrid = nullptr;
    HTREEITEM m_hRootItem = nullptr;
    CTreeItemList m_expandItems;
    QString m_strSourcePath;
    CEngineLink m_engineLink;
    CItemInfo m_itemInfo;
    uint32_t m_nSavedCount = 0;
    CSaveOptions m_saveOptions;
    CInt64List m_rawBidsSeen;
    CInt64List m_rawMessageBids;
    bool m_bRawResults = false;
    // Set by the raw recovery scan; answers lookups in raw-results mode.
    const CRawBlockFinder* m_pRawBlocks = nullptr;
    int32_t m_nFound = 0;
    int32_t m_nUnread = 0;
    QString m_strFolderName;

private:
    bool PollCancel() const;
    uint32_t PageSize() const;
    bool ReadBtPage(int64_t ib, bool isBbt, uint8_t* page, CBtPageShape& shape);
    void SearchNbtPage(int64_t pageIb, uint64_t key, bool findMode, int64_t& bidData, int64_t& bidSub,
                       std::unordered_set<int64_t>& visited, int depth);
    void DecodeDataBytes(std::vector<uint8_t>& buffer, uint64_t& length, const CBlockRef& block,
                         uint64_t key, int method);
    void AppendDecodedBlock(uint64_t bid, QIODevice& output);
    void ReadDataTreeLevel(uint64_t bid, QIODevice& output, std::unordered_set<uint64_t>& visited, int depth);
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
                         const CSubnodeList& subnodes);
    QString NewTempDataPath() const;

    std::vector<uint8_t> m_dataBlockBuffer;
};
