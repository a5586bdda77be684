#pragma once
// The two block encodings of the store format: permutation (method 1) and
// cyclic (method 2, keyed by the low 32 bits of the block's BID).
#include <cstdint>

constexpr int kCryptNone = 0;
constexpr int kCryptPermute = 1;
constexpr int kCryptCyclic = 2;

// Decodes in place; 0, or -1 when there is no buffer or the method is unknown.
int CryptDecode(uint8_t* bytes, uint32_t length, uint32_t key, int method);
// The inverse, for writers of stores (tests and the store writer).
int CryptEncode(uint8_t* bytes, uint32_t length, uint32_t key, int method);
