// Douglas-Peucker simplification of one string on the unit sphere.
#pragma once

#include <cstdint>

// Writes the indices of the points that survive into keep, in ascending
// order, always starting with 0 and ending with pnum - 1, and returns how
// many it wrote. A stretch between two kept points is split at its
// interior point farthest from the chord joining its ends when that point
// lies at least the tolerance (km) away; otherwise its interior is dropped.
//
// With a positive tolerance and 3 points or more it computes the unit
// vectors of the points it is handed into pvx/pvy/pvz (unitvectors.h) and
// leaves them there, for the caller to reuse on the same points; it never
// takes vectors it did not compute in this call. When a bound shows that
// the string keeps only its ends, only the vectors of those two are made,
// and not even those when nothing needs them: when maxdist2 is 0, or the
// segment between them is surely no longer than maxdist (surelyshort).
//
// way chooses how, never what: the tests run the bound and the full
// computation, the two-, four- and eight-lane scans side by side.
enum class scanpath { best, sse2, avx2, avx512 };
struct simplifyway {
  bool bounds = true;             // skip what the bound proves drops
  scanpath scan = scanpath::best; // avx2 only where haveavx2(), avx512 where haveavx512() (scan.h)
  bool quick = true;              // with bounds: a string is first put to a test of five of its points
};
int32_t simplify(const int32_t* lon, const int32_t* lat, int32_t pnum, double tolerance, simplifyway way = {});

// True when the last call of simplify kept a string's two ends and made
// no unit vector at all, since nothing will measure them: no maxdist, or a
// segment between them that surelyshort proved short.
extern bool simplifyleftends;

// True when simplify(.., pnum, tolerance) leaves the unit vectors of the
// points it keeps in pvx/pvy/pvz: with a positive tolerance and 3 points
// or more (save the ends above).
inline bool simplifyleavesvectors(int32_t pnum, double tolerance) { return tolerance > 0 && pnum >= 3; }

// True when the segment between points i and j of lon/lat is surely no
// longer than sqrt(maxdist2) as the densification measures it (so nothing
// is inserted on it), known from the integers alone; r is radians per unit.
bool surelyshort(const int32_t* lon, const int32_t* lat, int32_t i, int32_t j, double r, double maxdist2);

// Squared distance of the point with unit vector p from the chord segment
// from s to e (d = e - s, inv = 1/|d|^2 or 0 when the ends coincide): the
// measure simplify applies to every point, one at a time. For the tests,
// which hold simplify's faster scan to it.
double chorddist2(const double* p, const double* s, const double* e, const double* d, double inv);

// Point-to-chord distances simplify has measured since the program
// started (the interior points of every stretch it examined), for the tests
// and the benchmarks.
extern int64_t simplifydistances;
// The stretches whose interior it scanned for those distances.
extern int64_t simplifystretches;

// Strings that the bound reduced to their ends, and stretches inside the
// recursion that it dropped unscanned, since the program started.
extern int64_t boundstrings;
extern int64_t boundstretches;
