// The raw scan's section of a scan snapshot: block entries, then folder and
// message entries, each group as its count and one record per entry.
#include "store/RawScanner.h"

#include "store/ScanSnapshotFile.h"

namespace {

// Writes the count the lists report now, then each entry's five fields in list order; the first
// failed write stops the pass and becomes the result.
bool WriteNodeGroup(CSnapshotWriter& writer, CNodeEntryLists& lists)
{
    bool ok = writer.WriteValue(lists.GetCount());
    // BeginRead starts the pass from the first entry, so an earlier read of these lists cannot
    // shorten what is written.
    lists.BeginRead();
    CNodeEntry e;
    while (ok && lists.GetNext(e))
        ok = writer.WriteValue(e.nid) && writer.WriteValue(e.bidData) && writer.WriteValue(e.bidSub)
          && writer.WriteValue(e.nidParent) && writer.WriteValue(e.found);
    return ok;
}

// Reads one group as WriteNodeGroup wrote it; with apply its entries are appended to lists,
// otherwise the records are only skipped and the lists stay as they were.
bool ReadNodeGroup(CSnapshotReader& reader, CNodeEntryLists& lists, bool apply)
{
    uint64_t count = 0;
    if (!reader.ReadCount(kSnapshotNodeRecordSize, count))
        return false;
    if (!apply)
        return reader.Skip(count * kSnapshotNodeRecordSize);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t v[5];
        for (uint64_t& value : v)
            if (!reader.ReadValue(value))
                return false;
        // Any nonzero found value is stored as 1, so found stays 0 or 1.
        if (!lists.Append({static_cast<int64_t>(v[0]), static_cast<int64_t>(v[1]), static_cast<int64_t>(v[2]),
                           static_cast<int64_t>(v[3]), static_cast<uint8_t>(v[4] != 0 ? 1 : 0)}))
            return false;
    }
    return true;
}

} // namespace

bool CRawScanner::WriteSnapshot(CSnapshotWriter& writer)
{
    bool ok = writer.WriteValue(m_blockLists.GetCount());
    m_blockLists.BeginRead();
    CBlockEntry e;
    while (ok && m_blockLists.GetNext(e))
        ok = writer.WriteValue(e.bid) && writer.WriteValue(e.ib) && writer.WriteValue(e.cb);
    // Block group first, then folders, then messages: ReadSnapshot reads them back in this same
    // order.
    return ok && WriteNodeGroup(writer, m_folderLists) && WriteNodeGroup(writer, m_messageLists);
}

bool CRawScanner::ReadSnapshot(CSnapshotReader& reader, bool apply,
                               const std::function<bool(const CBlockEntry&)>& holdsBlock)
{
    uint64_t count = 0;
    if (!reader.ReadCount(kSnapshotBlockRecordSize, count))
        return false;
    // Neither applying nor asked to test blocks: the block records are skipped unread.
    if (!apply && !holdsBlock) {
        if (!reader.Skip(count * kSnapshotBlockRecordSize))
            return false;
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t bid = 0, ib = 0, cb = 0;
            if (!reader.ReadValue(bid) || !reader.ReadValue(ib) || !reader.ReadValue(cb))
                return false;
            const CBlockEntry entry{static_cast<int64_t>(bid), static_cast<int64_t>(ib), static_cast<uint16_t>(cb)};
            // A check pass appends nothing; the first entry holdsBlock refuses ends the read with
            // false.
            if (!apply) {
                if (!holdsBlock(entry))
                    return false;
            } else if (!m_blockLists.Append(entry)) {
                return false;
            }
        }
    }
    if (!ReadNodeGroup(reader, m_folderLists, apply) || !ReadNodeGroup(reader, m_messageLists, apply))
        return false;
    // Only an applied section changed the block lists, so only then is the index rebuilt from
    // them, ready for the first lookup.
    if (apply)
        BuildBlockIndex();
    return true;
}
