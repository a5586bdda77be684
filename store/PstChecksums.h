#pragma once
// The block signature and the CRC that the file format stores in every block
// trailer.
#include <cstddef>
#include <cstdint>

uint16_t ComputeSig(uint32_t ib, uint32_t bid);
uint16_t ComputeSig64(uint64_t ib, uint64_t bid);
// CRC-32 over the reflected polynomial 0xEDB88320 with no inversion at the
// start or the end, continuing from crc.
uint32_t ComputeCRC(uint32_t crc, const void* data, uint64_t length);

// The CRC of A followed by B, from the CRC of A, the CRC of B and B's length:
// the CRC is linear, so A's CRC moved over B's length and added to B's gives
// the whole. Lengths that are multiples of 64 bytes (block units) come from a
// table.
uint32_t CombineCRC(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

