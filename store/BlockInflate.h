#pragma once
// zlib inflation of the compressed blocks of 4,096-byte-page stores.
#include <cstdint>
#include <vector>

constexpr uint32_t kMaxBlockSize = 0x10000;

// Inflates length bytes into out (replacing its content). Never produces more
// than maxOutput bytes; a damaged stream yields what came before the damage.
void InflateBlock(const uint8_t* bytes, uint32_t length, std::vector<uint8_t>& out,
                  uint32_t maxOutput = kMaxBlockSize);
