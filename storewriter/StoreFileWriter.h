#pragma once
// A Unicode store file (512-byte pages) written as it grows: each block goes
// to the file as the builder makes it; the B-trees, the allocation maps and
// last of all the header follow at Finish. Until then the header is zeros,
// so a file whose writer died is refused by every reader instead of being
// taken for a whole store that lacks items.
#include "AllocationMaps.h"
#include "PageSealer.h"
#include "SpillFile.h"
#include "StoreBuilder.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class CStoreFileWriter : public CBlockSink
{
public:
    CStoreFileWriter();
    ~CStoreFileWriter() override;
    CStoreFileWriter(const CStoreFileWriter&) = delete;
    CStoreFileWriter& operator=(const CStoreFileWriter&) = delete;

    // Creates path exclusively (never replacing a file, never through a
    // link); false with errno set when it cannot.
    bool Create(const QString& path);
    // Blocks placed one after another are gathered and reach the file in
    // one write at the next Flush (or when a gap or a full buffer comes).
    void PutBlock(uint64_t bid, const std::vector<uint8_t>& bytes, uint32_t cbInflated) override;
    // Writes the gathered blocks. False when this or any earlier write failed.
    bool Flush();
    // Writes the builder's node tree, every block's entry, the maps and the
    // header, and closes the file. False when any write failed.
    bool Finish(const CStoreBuilder& builder);
    // The system's error of the first write that failed (0 for none).
    int Error() const { return m_error; }
    // Bytes the file holds so far.
    uint64_t Size() const { return m_eof; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    struct BlockEntry
    {
        uint64_t bid;
        uint64_t ib;
        uint16_t cb;
    };
    uint64_t Place(uint64_t size, uint32_t align);
    void WriteAt(uint64_t ib, const uint8_t* bytes, size_t size);
    // The first failure is the one said: later ones follow from it.
    void NoteFailure(int error);
    // Room for size bytes at ib in the gathered run, zeroed.
    uint8_t* Gather(uint64_t ib, uint64_t size);
    // The tree of count sorted leaf entries, next() giving each in turn; the
    // leaves are made a page at a time.
    uint64_t WriteTreeOf(size_t count, bool bbt, const std::function<CBtreeEntry()>& next, uint64_t& rootBid);
    bool LoadSpilledBlocks();
    uint64_t WritePage(const std::vector<CBtreeEntry>& entries, size_t from, size_t to, bool bbt, uint8_t level,
                       uint64_t& bid);
    void WriteHeader(const CStoreBuilder& builder, uint64_t nbtRoot, uint64_t nbtRootBid, uint64_t bbtRoot,
                     uint64_t bbtRootBid);

    int m_fd = -1;
    bool m_failed = false;
    int m_error = 0;
    uint64_t m_eof = 0;
    CAllocationMaps m_maps{false};
    // Every block's entry, for the BBT: in the spill file beside the store
    // while items come (a few per item, millions in a long save), in memory
    // only at Finish or when the folder cannot hold an unnamed file.
    std::vector<BlockEntry> m_blocks;
    CSpillFile m_blockSpill;
    std::vector<uint8_t> m_pending;  // bytes from m_pendingAt on, not yet written
    uint64_t m_pendingAt = 0;
    uint64_t m_nextPageBid = 0;
};
