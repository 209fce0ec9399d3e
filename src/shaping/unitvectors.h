// Unit vectors of a string's points, computed once per string and shared
// by the simplification and the densification. Nothing records whose
// points they are: a reader knows it from the call that filled them (see
// simplify.h).
#pragma once

#include <cstdint>

#include "common/stores.h"

// X = cos(lon)cos(lat), Y = sin(lon)cos(lat), Z = sin(lat), with lon and
// lat in radians (the stored integer times radperunit).
extern double pvx[MAXPOLY];
extern double pvy[MAXPOLY];
extern double pvz[MAXPOLY];

// Fills the vectors of points 0 .. n-1 of lon/lat.
void unitvectors(const int32_t* lon, const int32_t* lat, int32_t n);

// Points whose vectors unitvectors has computed since the program started:
// the run's trigonometry, for the tests and the benchmarks.
extern int64_t unitvectorpoints;
