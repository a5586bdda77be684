#pragma once
// The raw scan's result lists, grouped as they are appended: five lists per
// node entry (folders, messages), three per block entry. The lists of a group
// always have the same length; element n of each belongs to one entry.
#include "store/DiskList.h"

#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct CNodeEntry
{
    int64_t nid = 0;
    int64_t bidData = 0;
    int64_t bidSub = 0;
    int64_t nidParent = 0;
    uint8_t found = 1;
};

class CNodeEntryLists
{
public:
    // suffix is "" for the folder lists and "2" for the message lists.
    explicit CNodeEntryLists(const QString& suffix);

    bool Append(const CNodeEntry& entry);
    void BeginRead();
    bool GetNext(CNodeEntry& entry);
    uint64_t GetCount() const { return m_nids.GetCount(); }
    bool IsFailed() const;

    // The entries whose parent is nidParent, in list order, without a pass
    // over every entry: a save or a listing of each folder in turn read all
    // of them once per folder. False when the lists cannot be indexed (then
    // a full pass finds them).
    bool GetEntriesUnder(int64_t nidParent, std::vector<CNodeEntry>& entries);

    CDiskList m_nids;
    CDiskList m_bidData;
    CDiskList m_bidSub;
    CDiskList m_parentNids;
    CDiskList m_found;

private:
    bool IndexParents();

    // Each parent's entry positions, ascending; made in one pass over the
    // parent list (four bytes an entry) and again once entries were added.
    std::unordered_map<int64_t, std::vector<uint32_t>> m_positionsByParent;
    uint64_t m_nIndexedCount = UINT64_MAX;
};

struct CBlockEntry
{
    int64_t bid = 0;
    int64_t ib = 0;
    uint16_t cb = 0;
};

class CBlockEntryLists
{
public:
    CBlockEntryLists();

    bool Append(const CBlockEntry& entry);
    void BeginRead();
    bool GetNext(CBlockEntry& entry);
    uint64_t GetCount() const { return m_bids.GetCount(); }
    bool IsFailed() const;

    CDiskList m_bids;
    CDiskList m_offsets;
    CDiskList m_sizes;
};
