// Degrees to CBD units for one line: rounding and the antimeridian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/stores.h"

// The unit shifts the importer takes: lonunits = 1296000 x 2^shift stays a
// whole number, and every latitude and every step of at most half a turn
// fits the format's 32-bit values and long deltas.
constexpr int32_t MINSHIFT = -7;
constexpr int32_t MAXSHIFT = 10;

// Units per turn at a shift, as a whole number.
int64_t turnunits(int32_t shift);

// Turns n positions (longitude, latitude in degrees) into units at the
// shift: each rounded to the nearest unit, ties to even. The first
// longitude is kept as it comes; every later one is the one before plus the
// true step, the shorter way round the globe (a step of exactly half a turn
// is kept as given), so that a line across the antimeridian goes on past
// 180 degrees instead of jumping a whole turn back. Repeated positions are
// kept. False when a value is not finite or a point does not fit 32 bits;
// bad is then the index of that point.
bool tounits(const double* lon, const double* lat, size_t n, int32_t shift, std::vector<llrec>& out, size_t& bad);
