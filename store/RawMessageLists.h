#pragma once
// The message entries a raw recovery scan collected, read in one sequential
// pass per folder load.
#include <cstdint>
#include <vector>

struct CRawMessageEntry
{
    int64_t nid = 0;
    int64_t bidData = 0;
    int64_t bidSub = 0;
    int64_t nidParent = 0;
    uint8_t flag = 0;  // set for every entry: the message is lost or deleted
};

class CRawMessageLists
{
public:
    virtual ~CRawMessageLists() = default;
    // Starts a new pass from the first entry.
    virtual void BeginRead() = 0;
    // The next entry of the pass; false when any of the lists has none left.
    virtual bool GetNext(CRawMessageEntry& entry) = 0;
    // The entries of one parent folder, in pass order; false when only a
    // full pass can tell (the caller then makes one).
    virtual bool GetEntriesUnder(int64_t /*nidParent*/, std::vector<CRawMessageEntry>& /*entries*/) { return false; }
};
