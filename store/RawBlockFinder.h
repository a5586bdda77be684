#pragma once
// Answers BID lookups from the BBT entries that a raw recovery scan collected,
// for blocks that the store's own BBT no longer holds.
#include "platform/FrameworkLists.h"
#include "store/BlockRef.h"

class CRawBlockFinder
{
public:
    virtual ~CRawBlockFinder() = default;
    // The first collected entry whose BID equals bid; false when none.
    virtual bool FindBlock(uint64_t bid, CBlockRef& block) const = 0;
    // The offset and size of every collected copy of bid, in collection order.
    virtual void FindBlockCopies(uint64_t /*bid*/, CInt64List& /*ibs*/, CInt64List& /*cbs*/) const {}
    // Readies the finder for lookups from several threads at once; false
    // when its lookups cannot be shared (then one thread must ask alone).
    virtual bool PrepareSharedLookups() const { return false; }
};
