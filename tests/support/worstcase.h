// A string on which the simplification splits off one point at a time: the
// worst case for the number of point-to-chord distances it measures.
//
// The points lie on a small circle around the string's last point, at
// bearings that swing from one side to the other with a slowly shrinking
// swing. Seen from the last point, the point after any point s is the one
// the widest angle away from s, so it is the one farthest from the chord
// from s to the end: every stretch (s, end) splits at s + 1, and the next
// stretch is one point shorter. A string of n points takes
// (n - 1)(n - 2) / 2 distances and keeps every point at any tolerance up to
// several km.
//
// Used by the tests and the benchmarks, so it needs nothing but the core.
#pragma once

#include <cstdint>

// Units per turn of the string's coordinates.
constexpr double WORSTUNITS = 1073741824.0; // 2^30

// Writes the n points (at least 3) to lon and lat.
void worststring(int32_t n, int32_t* lon, int32_t* lat);
