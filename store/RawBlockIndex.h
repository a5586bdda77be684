#pragma once
// The raw scan's block entries sorted by BID, kept in a temporary file that is
// mapped into memory for the lookups. A multi-gigabyte store yields millions
// of entries; sorting them in memory would undo what the disk lists save, so
// they are sorted in runs of bounded size and merged from disk.
#include "platform/BinaryFile.h"
#include "platform/FrameworkLists.h"
#include "platform/MappedView.h"

#include <cstdint>

class CBlockEntryLists;

class CRawBlockIndex
{
public:
    static constexpr uint64_t kDefaultRunEntries = 1u << 16;

    // runEntries bounds the entries sorted in memory at once.
    explicit CRawBlockIndex(uint64_t runEntries = kDefaultRunEntries);

    // Replaces the index with every entry of the lists. Entries of one BID
    // keep their append order, so the first of them is the first found.
    // False when a working file could not be made or written (a full disk):
    // the index is then empty and the caller answers from the lists.
    bool Build(CBlockEntryLists& lists);
    void Clear();

    bool IsBuilt() const { return m_built; }
    uint64_t GetCount() const { return m_count; }
    // Appends the offset and size of every entry of bid, in append order.
    void Find(int64_t bid, CInt64List& ibs, CInt64List& cbs) const;

private:
    bool WriteSortedRuns(CBlockEntryLists& lists, CBinaryFile& runs, uint64_t& runCount);
    bool MergeRuns(CBinaryFile& runs, uint64_t runCount);

    uint64_t m_runEntries;
    CBinaryFile m_file;
    CMappedView m_view;
    uint64_t m_count = 0;
    bool m_built = false;
};
