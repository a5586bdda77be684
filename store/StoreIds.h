#pragma once
// NID, HID and BID bit fields and the node types the engine tests.
#include <cstdint>

constexpr uint32_t kNidTypeNormalFolder = 2;
constexpr uint32_t kNidTypeNormalMessage = 4;
constexpr uint64_t kBidReservedBit = 0x1;
constexpr uint64_t kBidInternalBit = 0x2;

inline uint32_t NidType(uint32_t value) { return value & 0x1F; }
inline uint32_t HidIndex(uint32_t hid) { return (hid >> 5) & 0x7FF; }
inline uint32_t HidBlockIndex(uint32_t hid) { return hid >> 16; }
