// The distance scan of one stretch: which interior point lies farthest
// from the stretch's chord. simplify.cpp holds the measure and the default
// scan, two lanes wide; scanavx2.cpp the same scan four lanes wide, taken
// when the processor that runs it has AVX2, and scanavx512.cpp eight lanes
// wide for long stretches, with AVX-512F. All give the same point and the
// same distance to the last bit.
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

// A stretch of a string, from point s to point e.
struct stretch {
  int32_t s, e;
};

// The scans over the interior points s+1 .. e-1 of the unit vectors x, y,
// z, from the chord between points s and e. farthest4 loads whole groups of
// four and may read up to three entries past e, farthest8 groups of eight
// and up to seven past e (unitvectors.h leaves room for them); farthest4
// runs only where haveavx2, farthest8 (scanavx512.cpp) where haveavx512.
farpoint farthest2(const double* x, const double* y, const double* z, int32_t s, int32_t e);
farpoint farthest4(const double* x, const double* y, const double* z, int32_t s, int32_t e);
farpoint farthest8(const double* x, const double* y, const double* z, int32_t s, int32_t e);

// The stretches of one and of two interior points, four at a time across
// the lanes, for as many whole groups of four as there are (the count they
// return; the caller finishes the rest one by one). For each of ones, the
// middle point is kept (kept[s + 1] = 1) when it lies at least tol2 from
// the chord. For each of twos, the farther interior point (the later on
// equal distances; never one at a NaN distance) is kept when it lies at
// least tol2 from the chord, and the stretch of one interior point that
// the split leaves is appended to split[nsplit++]. The same distances and
// choices as the scans; they read up to point s + 3. AVX2 only.
int32_t finishones4(const double* x, const double* y, const double* z, const stretch* ones, int32_t n, double tol2,
                    uint8_t* kept);
int32_t finishtwos4(const double* x, const double* y, const double* z, const stretch* twos, int32_t n, double tol2,
                    uint8_t* kept, stretch* split, int32_t& nsplit);

// The least and greatest of lon[s .. e] and of lat[s .. e] (e >= s), into
// box[0 .. 3] as lonmin, lonmax, latmin, latmax: eight points at a time.
// AVX2 only.
void boxavx2(const int32_t* lon, const int32_t* lat, int32_t s, int32_t e, int32_t box[4]);

// True when the processor running the program has AVX2, and AVX-512F as
// well (asked once).
bool haveavx2();
bool haveavx512();
