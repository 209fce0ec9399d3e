// Doubles to integers: to the nearest integer, ties to even, in the
// rounding mode the driver sets (round to nearest).
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// The nearest integer to v, ties to even, as a 64-bit integer; INT64_MIN
// when v is not a number or its nearest integer does not fit 64 bits. This
// is lrint; on x86-64 it is the one conversion instruction that lrint comes
// down to, without the library call.
inline int64_t nearestint(double v) {
#if defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(v));
#else
  const double r = std::nearbyint(v);
  return r >= -9223372036854775808.0 && r < 9223372036854775808.0 ? int64_t(r) : INT64_MIN;
#endif
}

inline bool fitsint32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
