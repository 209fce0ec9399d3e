// Unit vectors of the working polyline's points, computed once per string
// and shared by the simplification and the densification.
#pragma once

#include <cstdint>

#include "common/stores.h"

// X = cos(lon)cos(lat), Y = sin(lon)cos(lat), Z = sin(lat), with lon and
// lat in radians (the stored integer times radperunit).
extern double pvx[MAXPOLY];
extern double pvy[MAXPOLY];
extern double pvz[MAXPOLY];

// Number of leading points of the current string whose vectors are in
// pvx/pvy/pvz; emitstring sets it to 0 before each string.
extern int32_t pvecs;

// Fills the vectors of points 0 .. n-1 of lon/lat.
void unitvectors(const int32_t* lon, const int32_t* lat, int32_t n);

// Points whose vectors unitvectors has computed since the program started:
// the run's trigonometry, for the tests and the benchmarks.
extern int64_t unitvectorpoints;
