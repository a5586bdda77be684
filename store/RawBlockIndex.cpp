/*
 * Sorts the raw scan's block entries by BID into an unlinked temporary file and maps it so that
 * lookups are binary searches. Build reads every entry from CBlockEntryLists through
 * WriteSortedRuns. When they fit in one run, that run is written straight into the index file;
 * otherwise the runs go to a second working file and MergeRuns merges them into it. Stable sorting
 * and the merge's tie rule keep entries of one BID in append order. Any failure clears the index.
 */
#include "store/RawBlockIndex.h"

#include "platform/WorkFolders.h"
#include "store/DiskList.h"
#include "store/RawEntryLists.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <unistd.h>
#include <vector>

namespace {

// One entry as the index file holds it: fixed width and aligned, so the
// mapped file reads as an array.
struct CIndexRecord
{
    int64_t bid;
    int64_t ib;
    uint64_t cb;
};
// Offsets and m_count are computed as multiples of this size, so padding in the record would break
// the file layout.
static_assert(sizeof(CIndexRecord) == 24);

// This is both each run cursor's read buffer and the output flush size. With 100 runs, the cursors
// hold 100 × 2048 × 24 = 4,915,200 bytes.
constexpr uint64_t kMergeBufferRecords = 2048;

// The comparison looks at the BID alone, so stable_sort and lower_bound ignore ib and cb.
bool ByBid(const CIndexRecord& a, const CIndexRecord& b)
{
    return a.bid < b.bid;
}

// A fresh file in the private temp folder, unlinked at once so that it
// lives only as long as its descriptor.
bool CreateWorkingFile(CBinaryFile& file, const QString& name)
{
    const QString path = CDiskList::MakeListPath(GetUserTempFolder(), name);
    if (!file.CreateExclusive(path))
        return false;
    ::unlink(path.toLocal8Bit().constData());
    return true;
}

bool WriteRecords(CBinaryFile& file, const std::vector<CIndexRecord>& records)
{
    return file.Write(records.data(), records.size() * sizeof(CIndexRecord));
}

// Reads one sorted run back a buffer at a time.
struct CRunCursor
{
    uint64_t next = 0;  // file offset of the next unread record
    uint64_t end = 0;
    std::vector<CIndexRecord> buffer;
    size_t at = 0;

    bool Refill(CBinaryFile& runs)
    {
        buffer.clear();
        at = 0;
        // A run's last buffer may be shorter than the rest. When no records are left the buffer
        // stays empty, which Empty reports as the run's end; this is not a failure.
        const uint64_t records = std::min<uint64_t>(kMergeBufferRecords, (end - next) / sizeof(CIndexRecord));
        if (records == 0)
            return true;
        buffer.resize(records);
        // All cursors share one file, so every refill seeks to its own run first.
        if (!runs.Seek(next) || !runs.ReadExact(buffer.data(), records * sizeof(CIndexRecord)))
            return false;
        next += records * sizeof(CIndexRecord);
        return true;
    }
    bool Empty() const { return at >= buffer.size(); }
};

} // namespace

// A run length of 0 becomes 1, so every run takes at least one entry and runBytes in MergeRuns is
// never zero.
CRawBlockIndex::CRawBlockIndex(uint64_t runEntries)
    : m_runEntries(std::max<uint64_t>(runEntries, 1))
{
}

void CRawBlockIndex::Clear()
{
    m_view.Unmap();
    m_file.Close();
    m_count = 0;
    m_built = false;
}

bool CRawBlockIndex::Build(CBlockEntryLists& lists)
{
    // Clearing first means that a failed build leaves no earlier mapping behind.
    Clear();
    CBinaryFile runs;
    uint64_t runCount = 0;
    if (!CreateWorkingFile(m_file, QStringLiteral("SONIndex")))
        return false;
    bool ok = true;
    // When every entry fits in one run, that sorted run is already the whole index, so no runs
    // file or merge is needed.
    if (lists.GetCount() <= m_runEntries) {
        ok = WriteSortedRuns(lists, m_file, runCount);
    } else {
        ok = CreateWorkingFile(runs, QStringLiteral("SONRuns")) && WriteSortedRuns(lists, runs, runCount)
          && MergeRuns(runs, runCount);
    }
    if (!ok || !m_view.Map(m_file)) {
        Clear();
        return false;
    }
    m_count = m_view.GetLength() / sizeof(CIndexRecord);
    m_built = true;
    return true;
}

// Each run is stable-sorted, so equal BIDs keep their append order within it.
bool CRawBlockIndex::WriteSortedRuns(CBlockEntryLists& lists, CBinaryFile& runs, uint64_t& runCount)
{
    std::vector<CIndexRecord> run;
    run.reserve(static_cast<size_t>(std::min<uint64_t>(m_runEntries, lists.GetCount())));
    lists.BeginRead();
    CBlockEntry entry;
    bool more = true;
    while (more) {
        run.clear();
        // The size test comes first so that no entry is read and then dropped when the run is
        // already full.
        while (run.size() < m_runEntries && (more = lists.GetNext(entry)))
            run.push_back({entry.bid, entry.ib, entry.cb});
        // The run is empty when the lists ran out exactly at a run boundary.
        if (run.empty())
            break;
        std::stable_sort(run.begin(), run.end(), ByBid);
        if (!WriteRecords(runs, run))
            return false;
        ++runCount;
    }
    // GetNext returns false both at the end and on a read failure; IsFailed tells the two apart.
    return !lists.IsFailed();
}

// A k-way merge; on equal BIDs the earlier run goes first, which keeps the
// append order across runs as well.
bool CRawBlockIndex::MergeRuns(CBinaryFile& runs, uint64_t runCount)
{
    // Every run but the last holds exactly m_runEntries records, so run r starts at r × runBytes.
    // With 65536 entries that is 1,572,864 bytes, and run 2 starts at 3,145,728. The last run ends
    // at the file's length.
    const uint64_t runBytes = m_runEntries * sizeof(CIndexRecord);
    const uint64_t total = runs.GetLength();
    std::vector<CRunCursor> cursors(static_cast<size_t>(runCount));
    using Head = std::pair<int64_t, size_t>;  // BID, run
    // A min-heap over (BID, run) pairs: the pair compares the BID first and then the run index, so
    // ties go to the earlier run.
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t r = 0; r < cursors.size(); ++r) {
        cursors[r].next = r * runBytes;
        cursors[r].end = std::min<uint64_t>(total, (r + 1) * runBytes);
        if (!cursors[r].Refill(runs))
            return false;
        if (!cursors[r].Empty())
            heads.push({cursors[r].buffer[0].bid, r});
    }
    std::vector<CIndexRecord> out;
    out.reserve(kMergeBufferRecords);
    while (!heads.empty()) {
        const size_t r = heads.top().second;
        heads.pop();
        CRunCursor& cursor = cursors[r];
        out.push_back(cursor.buffer[cursor.at++]);
        if (out.size() == kMergeBufferRecords) {
            if (!WriteRecords(m_file, out))
                return false;
            out.clear();
        }
        // The cursor is refilled only once its buffer is used up; its next record then rejoins the
        // heap.
        if (cursor.Empty() && !cursor.Refill(runs))
            return false;
        if (!cursor.Empty())
            heads.push({cursor.buffer[cursor.at].bid, r});
    }
    // The remainder is flushed here, and it may be empty.
    return WriteRecords(m_file, out);
}

void CRawBlockIndex::Find(int64_t bid, CInt64List& ibs, CInt64List& cbs) const
{
    // An index that is not built or is empty leaves ibs and cbs unchanged, and no mapped data is
    // read.
    if (m_count == 0)
        return;
    const auto* first = reinterpret_cast<const CIndexRecord*>(m_view.GetData());
    const auto* last = first + m_count;
    // lower_bound finds the first record whose BID is not below bid, and the loop walks forward
    // while BIDs are equal.
    for (const CIndexRecord* it = std::lower_bound(first, last, CIndexRecord{bid, 0, 0}, ByBid);
         it != last && it->bid == bid; ++it) {
        ibs.AddTail(it->ib);
        cbs.AddTail(static_cast<int64_t>(it->cb));
    }
}
