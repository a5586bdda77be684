#pragma once
// Raw scan entries given by hand, for listing or saving a folder in
// raw-results mode without running a scan first.
#include "store/RawMessageLists.h"

#include <cstddef>
#include <vector>

class CInMemoryRawEntries : public CRawMessageLists
{
public:
    void BeginRead() override
    {
        m_next = 0;
        ++passes;
    }
    bool GetNext(CRawMessageEntry& entry) override
    {
        if (m_next >= entries.size())
            return false;
        entry = entries[m_next++];
        return true;
    }
    std::vector<CRawMessageEntry> entries;
    int passes = 0;

private:
    size_t m_next = 0;
};
