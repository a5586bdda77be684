#pragma once
// Reads a store file from its first byte to its last, page by page, without
// following any B-tree, and collects what survives damage to the trees: the
// entries of every NBT leaf page it meets (also pages no tree references any
// more, and the stale slots behind a page's live entries) and every block
// whose trailer proves it by its signature or its CRC.
#include "platform/CancelCallback.h"
#include "platform/FrameworkLists.h"
#include "store/RawBlockFinder.h"
#include "store/RawBlockIndex.h"
#include "store/RawEntryLists.h"
#include "store/RawMessageLists.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class CSnapshotReader;
class CSnapshotWriter;
class CProgressCtrl;
class CStaticText;
class CStoreFileHandle;

struct CRawPageCounts
{
    uint16_t cEnt = 0;
    uint16_t cEntMax = 0;
    uint8_t cbEnt = 0;
    uint8_t cLevel = 0;
};

inline const QString kRawScanProgressFormat = QStringLiteral("Processing : %1 of %2");
inline const QString kRawScanReadErrorText =
    QStringLiteral("The file could not be read at offset %1. The search for lost/deleted folder(s) and item(s) "
                   "stopped there; what it found before that point is kept.");
inline const QString kRawScanListErrorText =
    QStringLiteral("The search for lost/deleted folder(s) and item(s) stopped: its working files could not be "
                   "created or written (the disk may be full).");

class CRawScanner : public CRawBlockFinder
{
public:
    CRawScanner();
    ~CRawScanner() override;
    CRawScanner(const CRawScanner&) = delete;
    CRawScanner& operator=(const CRawScanner&) = delete;

    // False when a read error or a list that could not be written ended the
    // scan early; GetWarning() then says why. A cancel is not a failure.
    bool Run();
    void ScanChunk(const uint8_t* buffer, int64_t size, int64_t offset);
    void ScanPage(const uint8_t* page, uint32_t pageSize);
    bool PageCrcHolds(const uint8_t* page) const;
    // counts.cEnt comes back as the number of entry slots to read.
    bool CheckBtPage(const uint8_t* page, bool isBbt, CRawPageCounts& counts);
    void CollectNbtEntries(const uint8_t* page);
    void FindBlockTrailers(const uint8_t* page, uint32_t pageSize);
    bool VerifyBlockCrc(int64_t ib, uint32_t cb, uint32_t dwCRC);

    bool FindBlock(uint64_t bid, int64_t& ib, int64_t& cb) const;
    bool FindBlock(uint64_t bid, CBlockRef& block) const override;
    void FindBlockCopies(uint64_t bid, CInt64List& ibs, CInt64List& cbs) const override;
    // Builds the index now: lookups then only read the mapped index.
    bool PrepareSharedLookups() const override;
    // The size a found block's data inflates to, from its trailer in 4K files.
    int64_t InflatedSizeOf(int64_t ib, int64_t cb) const;
    // The lookups answer from an index sorted by BID, kept on disk, built
    // from the block lists after a scan or a snapshot load (and again when
    // they grew since). Without it they pass over the lists themselves.
    void BuildBlockIndex() const;
    const CRawBlockIndex& GetBlockIndex() const { return m_blockIndex; }

    bool WriteSnapshot(CSnapshotWriter& writer);
    // False on a short or inconsistent section. Without apply the section is
    // only checked, so that a damaged snapshot adds nothing to the lists;
    // then every block entry is also offered to holdsBlock, and one it
    // refuses makes the section unusable.
    bool ReadSnapshot(CSnapshotReader& reader, bool apply,
                      const std::function<bool(const CBlockEntry&)>& holdsBlock = {});

    bool HasFailed() const;
    QString GetWarning() const { return m_strWarning; }

    CRawPageCounts m_counts4K;
    bool m_b4KPages = false;
    int64_t m_ibPage = 0;
    CStaticText* m_pInfoText = nullptr;
    CProgressCtrl* m_pProgress = nullptr;
    int64_t m_cbChunk = 65536;
    int64_t m_cbFile = 0;
    const CStoreFileHandle* m_pFile = nullptr;
    int m_bAnsi = 0;
    ScanCancelCallback m_pfnCancel = nullptr;
    void* m_pCancelData = nullptr;
    CNodeEntryLists m_folderLists{QString()};
    CNodeEntryLists m_messageLists{QStringLiteral("2")};
    CBlockEntryLists m_blockLists;

private:
    bool PollCancel() const;
    void ShowProgress(int64_t chunk, int64_t chunks);
    bool ScanWholeChunk(int64_t offset, int64_t length);
    void ComputeSpanPrefixes();
    // The CRC of [ib, ib + cb) from the chunk window; false when the window
    // does not hold those bytes.
    bool CrcFromWindow(int64_t ib, uint32_t cb, uint32_t& crc) const;
    const uint8_t* WindowBytes(int64_t offset) const;
    uint32_t PrefixAt(int64_t offset) const;
    uint32_t PageTypeOf(const uint8_t* page) const;

    // The chunk being scanned and the one before it, so that the CRC test of
    // a block whose trailer lies here usually needs no read of its own.
    std::vector<uint8_t> m_chunk;
    std::vector<uint8_t> m_previousChunk;
    int64_t m_chunkOffset = -1;
    int64_t m_chunkLength = 0;
    int64_t m_previousOffset = -1;
    int64_t m_previousLength = 0;
    // The CRC from the window's origin to every 512-byte boundary of the two
    // chunks: the CRC of any stretch follows from the CRCs at its two ends,
    // so a candidate block costs no pass over its bytes.
    std::vector<uint32_t> m_spanPrefixes;
    std::vector<uint32_t> m_previousSpanPrefixes;
    std::vector<uint8_t> m_crcBuffer;
    QString m_strWarning;

    mutable CRawBlockIndex m_blockIndex;
    mutable uint64_t m_indexedCount = UINT64_MAX;
};

// The raw scan's message entries as folder loads read them.
class CRawMessageReader : public CRawMessageLists
{
public:
    explicit CRawMessageReader(CNodeEntryLists& lists) : m_lists(lists) {}
    void BeginRead() override { m_lists.BeginRead(); }
    bool GetNext(CRawMessageEntry& entry) override
    {
        CNodeEntry e;
        if (!m_lists.GetNext(e))
            return false;
        entry = {e.nid, e.bidData, e.bidSub, e.nidParent, e.found};
        return true;
    }
    bool GetEntriesUnder(int64_t nidParent, std::vector<CRawMessageEntry>& entries) override
    {
        std::vector<CNodeEntry> found;
        if (!m_lists.GetEntriesUnder(nidParent, found))
            return false;
        entries.clear();
        entries.reserve(found.size());
        for (const CNodeEntry& e : found)
            entries.push_back({e.nid, e.bidData, e.bidSub, e.nidParent, e.found});
        return true;
    }

private:
    CNodeEntryLists& m_lists;
};
