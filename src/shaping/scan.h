// The distance scan of one stretch: which interior point lies farthest
// from the stretch's chord. simplify.cpp holds the measure and the default
// scan, two lanes wide; scanavx2.cpp the same scan four lanes wide, taken
// when the processor that runs it has AVX2. Both give the same point and
// the same distance to the last bit.
#pragma once

#include <cstdint>

// A stretch's chord: its ends S and E on the unit sphere, D = E - S, and
// inv = 1 / |D|^2, or 0 when |D|^2 is 0 (the ends coincide, or lie so
// close together that the square is lost).
struct chord {
  double sx, sy, sz;
  double ex, ey, ez;
  double dx, dy, dz;
  double inv;
  double l2; // |D|^2
};

// The interior point farthest from the chord: the last of the points at
// the greatest distance, as a scan in ascending order that takes every
// point at least as far as the best so far would find it.
struct farpoint {
  int32_t m;   // its index (the stretch's start when nothing was measured)
  double best; // its squared distance (-1 when nothing was measured)
};

// The scans over the interior points s+1 .. e-1 of the unit vectors x, y,
// z, from the chord between points s and e. farthest4 loads whole groups of
// four and may read up to three entries past e (unitvectors.h leaves room
// for them); it runs only where haveavx2.
farpoint farthest2(const double* x, const double* y, const double* z, int32_t s, int32_t e);
farpoint farthest4(const double* x, const double* y, const double* z, int32_t s, int32_t e);

// True when the processor running the program has AVX2 (asked once).
bool haveavx2();
