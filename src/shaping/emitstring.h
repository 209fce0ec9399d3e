// String emission: the only place where points enter ll and start bits
// enter polineto.
#pragma once

#include <cstdint>

#include "common/stores.h"

// Simplifies the string in the working polyline and appends its kept
// points to ll, with evenly spaced points inserted on every kept segment
// longer than maxdist. The first record gets the string-start bit.
// Ends the run when ll is full or an inserted point does not fit 32 bits.
void emitstring();

// Appends one point to the working polyline. When the polyline is full the
// string is handed to emitstring and continues in a new polyline that starts
// with a copy of the last point handed over, so no point is lost: the copy
// quantises to the point before it and the encoder drops it.
inline void addpoint(int32_t lon, int32_t lat);

// The full polyline's hand-over for addpoint.
void continuestring();

inline void addpoint(int32_t lon, int32_t lat) {
  if (pnum == MAXPOLY) continuestring();
  plon[pnum] = lon;
  plat[pnum] = lat;
  pnum++;
}
