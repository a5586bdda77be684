#pragma once
// A block as the BBT describes it. cbInflated differs from cb only for the
// compressed blocks of 4,096-byte-page files.
#include <cstdint>

struct CBlockRef
{
    int64_t ib = 0;
    int64_t cb = 0;
    int64_t cbInflated = 0;
};
