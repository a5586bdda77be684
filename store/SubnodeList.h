#pragma once
// The leaf entries of one node's subnode tree, in block order: row i of the
// three lists is entry i.
#include "platform/FrameworkLists.h"

class CSubnodeList
{
public:
    CInt64List m_nids;
    CInt64List m_bidData;
    CInt64List m_bidSub;

    size_t GetCount() const { return m_nids.GetCount(); }
    void AddRow(int64_t nid, int64_t bidData, int64_t bidSub)
    {
        m_nids.AddTail(nid);
        m_bidData.AddTail(bidData);
        m_bidSub.AddTail(bidSub);
    }
    // Index of the first row carrying nid, or -1.
    long long FindRow(uint32_t nid) const { return m_nids.Find(static_cast<int64_t>(nid)); }
};
