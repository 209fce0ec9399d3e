// Coordinate arithmetic that wraps: sums and differences of angle units in
// 32-bit two's complement, and a longitude brought into half a turn.
#pragma once

#include <cstdint>

inline int32_t wrapadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// v with a whole turn of units added when it is below -half, and then
// subtracted when it is half or more (half = units >> 1): once each way, in
// that order. Within [-half, half) neither step applies, so one test, rarely
// failed, stands for the two.
inline int32_t halfturn(int32_t v, int32_t units) {
  const int32_t half = units >> 1;
  if (__builtin_expect(uint32_t(v) + uint32_t(half) >= 2 * uint32_t(half), 0)) {
    if (v < -half) v = wrapadd(v, units);
    if (v >= half) v = wrapsub(v, units);
  }
  return v;
}
