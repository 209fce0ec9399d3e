// Unit vectors of a string's points, computed once per string and shared
// by the simplification and the densification. Nothing records whose
// points they are: a reader knows it from the call that filled them (see
// simplify.h).
#pragma once

#include <cstdint>

#include "common/stores.h"

// Room past the polyline's last point, so the four- and eight-lane distance
// scans can load whole groups at a stretch's end (the lanes past the end are
// masked off, never measured).
constexpr int PVPAD = 8;

// X = cos(lon)cos(lat), Y = sin(lon)cos(lat), Z = sin(lat), with lon and
// lat in radians (the stored integer times radperunit).
extern double pvx[MAXPOLY + PVPAD];
extern double pvy[MAXPOLY + PVPAD];
extern double pvz[MAXPOLY + PVPAD];

// Fills the vectors of points 0 .. n-1 of lon/lat, taking the sines and
// cosines of latitudes seen before with the same radperunit from a small
// table, and the last point's vector from the first's when the two are
// the same point (the same bits as computing them again).
void unitvectors(const int32_t* lon, const int32_t* lat, int32_t n);

// Fills the vector of point i alone, to the same bits.
void unitvector(const int32_t* lon, const int32_t* lat, int32_t i);

// Points whose vectors unitvectors has computed since the program started:
// the run's trigonometry, for the tests and the benchmarks.
extern int64_t unitvectorpoints;

// The same as unitvectors with every sine and cosine computed afresh: the
// trigonometry floor of the benchmarks, and the tests' reference.
void trigvectors(const int32_t* lon, const int32_t* lat, int32_t n);
