#pragma once
// The raw scan's result lists, grouped as they are appended: five lists per
// node entry (folders, messages), three per block entry. The lists of a group
// always have the same length; element n of each belongs to one entry.
#include "store/DiskList.h"

#include <QString>
#include <cstdint>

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

    CDiskList m_nids;
    CDiskList m_bidData;
    CDiskList m_bidSub;
    CDiskList m_parentNids;
    CDiskList m_found;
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
