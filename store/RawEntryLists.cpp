/*
 * Holds the raw scan's node and block entries as parallel disk lists, one list per field. Append
 * writes to every list, and GetNext reads them back in step after BeginRead. The node lists also
 * keep an in-memory map from parent NID to entry positions, so GetEntriesUnder reads children at
 * those positions instead of doing a full pass. The suffix keeps the list names of separate node
 * sets apart.
 */
#include "store/RawEntryLists.h"

#include <algorithm>

CNodeEntryLists::CNodeEntryLists(const QString& suffix)
    : m_nids(8, QStringLiteral("SDNLListDId") + suffix)
    , m_bidData(8, QStringLiteral("SDNLListFOII") + suffix)
    , m_bidSub(8, QStringLiteral("SDNLListFOIILD") + suffix)
    , m_parentNids(8, QStringLiteral("SDNLListPID") + suffix)
    , m_found(1, QStringLiteral("SDNLID") + suffix)
{
}

bool CNodeEntryLists::Append(const CNodeEntry& entry)
{
    // Each later append is made before ok is tested, so a failure does not skip the other lists;
    // the result is false if any list failed.
    bool ok = m_nids.AppendValue(static_cast<uint64_t>(entry.nid));
    ok = m_bidData.AppendValue(static_cast<uint64_t>(entry.bidData)) && ok;
    ok = m_bidSub.AppendValue(static_cast<uint64_t>(entry.bidSub)) && ok;
    ok = m_parentNids.AppendValue(static_cast<uint64_t>(entry.nidParent)) && ok;
    return m_found.AppendValue(entry.found) && ok;
}

void CNodeEntryLists::BeginRead()
{
    m_nids.BeginRead();
    m_bidData.BeginRead();
    m_bidSub.BeginRead();
    m_parentNids.BeginRead();
    m_found.BeginRead();
}

bool CNodeEntryLists::GetNext(CNodeEntry& entry)
{
    uint64_t nid = 0, bidData = 0, bidSub = 0, parent = 0, found = 0;
    // Reading stops at the first list that has no value, and entry is then left untouched.
    if (!m_nids.GetNextValue(nid) || !m_bidData.GetNextValue(bidData) || !m_bidSub.GetNextValue(bidSub)
        || !m_parentNids.GetNextValue(parent) || !m_found.GetNextValue(found))
        return false;
    entry = {static_cast<int64_t>(nid), static_cast<int64_t>(bidData), static_cast<int64_t>(bidSub),
             static_cast<int64_t>(parent), static_cast<uint8_t>(found)};
    return true;
}

bool CNodeEntryLists::IndexParents()
{
    // A pass ends where the shortest list does (a failed append).
    const uint64_t count = std::min({m_nids.GetCount(), m_bidData.GetCount(), m_bidSub.GetCount(),
                                     m_parentNids.GetCount(), m_found.GetCount()});
    // The map is reused while the count is unchanged. Appends made after indexing change the count
    // and force a rebuild.
    if (count == m_nIndexedCount)
        return true;
    m_positionsByParent.clear();
    // UINT64_MAX marks the map invalid, so a rebuild that fails is not taken as current on the
    // next call.
    m_nIndexedCount = UINT64_MAX;
    // Positions are stored as 32 bits, so more than 4,294,967,295 entries cannot be indexed.
    if (count > UINT32_MAX)
        return false;
    // This restarts the parent list's sequential read, so it must not run during a
    // BeginRead/GetNext pass.
    m_parentNids.BeginRead();
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t parent = 0;
        if (!m_parentNids.GetNextValue(parent)) {
            m_positionsByParent.clear();
            return false;
        }
        // Positions are pushed in ascending order, so children come back in append order.
        m_positionsByParent[static_cast<int64_t>(parent)].push_back(static_cast<uint32_t>(i));
    }
    m_nIndexedCount = count;
    return true;
}

bool CNodeEntryLists::GetEntriesUnder(int64_t nidParent, std::vector<CNodeEntry>& entries)
{
    entries.clear();
    if (!IndexParents())
        return false;
    // An unknown parent gives an empty vector and true.
    const auto found = m_positionsByParent.find(nidParent);
    if (found == m_positionsByParent.end())
        return true;
    entries.reserve(found->second.size());
    for (const uint32_t i : found->second) {
        uint64_t nid = 0, bidData = 0, bidSub = 0, flag = 0;
        if (!m_nids.GetValueAt(i, nid) || !m_bidData.GetValueAt(i, bidData) || !m_bidSub.GetValueAt(i, bidSub)
            || !m_found.GetValueAt(i, flag))
            break;
        // The parent comes from the argument and is not read back from its list.
        entries.push_back({static_cast<int64_t>(nid), static_cast<int64_t>(bidData), static_cast<int64_t>(bidSub),
                           nidParent, static_cast<uint8_t>(flag)});
    }
    return true;
}

bool CNodeEntryLists::IsFailed() const
{
    return m_nids.IsFailed() || m_bidData.IsFailed() || m_bidSub.IsFailed() || m_parentNids.IsFailed()
        || m_found.IsFailed();
}

CBlockEntryLists::CBlockEntryLists()
    : m_bids(8, QStringLiteral("SONListID"))
    , m_offsets(8, QStringLiteral("SONListFO"))
    , m_sizes(2, QStringLiteral("SONListS"))
{
}

bool CBlockEntryLists::Append(const CBlockEntry& entry)
{
    bool ok = m_offsets.AppendValue(static_cast<uint64_t>(entry.ib));
    ok = m_bids.AppendValue(static_cast<uint64_t>(entry.bid)) && ok;
    // All three appends are made even after a failure, as in the node lists.
    return m_sizes.AppendValue(entry.cb) && ok;
}

void CBlockEntryLists::BeginRead()
{
    m_bids.BeginRead();
    m_offsets.BeginRead();
    m_sizes.BeginRead();
}

bool CBlockEntryLists::GetNext(CBlockEntry& entry)
{
    uint64_t bid = 0, ib = 0, cb = 0;
    if (!m_bids.GetNextValue(bid) || !m_offsets.GetNextValue(ib) || !m_sizes.GetNextValue(cb))
        return false;
    // The size is narrowed to 16 bits.
    entry = {static_cast<int64_t>(bid), static_cast<int64_t>(ib), static_cast<uint16_t>(cb)};
    return true;
}

bool CBlockEntryLists::IsFailed() const
{
    return m_bids.IsFailed() || m_offsets.IsFailed() || m_sizes.IsFailed();
}
