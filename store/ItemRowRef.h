#pragma once
// The message a row of the item list names: what WMU_ITEM_SELECTED carries
// from the list to rendering. The sender owns it; the receiver must not keep
// the pointer.
#include <cstdint>

struct CItemRowRef
{
    uint64_t nid = 0;      // node id of the message
    uint64_t bidData = 0;  // block holding the message's property context
    uint64_t bidSub = 0;   // the message's subnode tree block
};
