// The code order: the used symbols sorted by code length with the exchange
// ordering. The writer's code values and the reader's decoding tables both
// rest on it, so both call this one function.
#pragma once

#include <cstdint>
#include <span>

// Writes the symbols s < len.size() with len[s] != 0 into order, in code
// order, and returns how many there are. order must have room for them all.
// Returns -1, with order untouched, when a length is outside 0 to
// MAXCODELEN: no longer code is ever ordered.
int32_t codeorder(std::span<const int32_t> len, std::span<int16_t> order);

// The low n bits of v (1 <= n <= 32) in reverse order. Canonical codes are
// numbered first bit most significant, while the stream takes every field
// first bit least significant: the writer reverses each code value, the
// reader the bits it peeks.
inline uint32_t reversebits(uint32_t v, int32_t n) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  return v >> (32 - n);
}
