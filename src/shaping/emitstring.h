// String emission: how the readers' strings enter ll and their start bits
// enter polineto. Two other places write ll: the KAVEL reader's direct
// path, which stores just what emitstring would when there is nothing to
// simplify or insert, and the export tool's join (joinstrings.h), which
// takes out the copies that continue a long string's pieces.
#pragma once

#include <cstdint>

#include "common/stores.h"

// Simplifies the string in the working polyline and appends its kept
// points to ll, with evenly spaced points inserted on every kept segment
// longer than maxdist. The first record gets the string-start bit.
// Ends the run when ll is full or an inserted point does not fit 32 bits.
//
// way chooses how, never what: the tests store with the runs copied whole
// and with every point stored one at a time, side by side.
struct emitway {
  bool fastruns = true;
};
void emitstringwith(emitway way);
inline void emitstring() { emitstringwith(emitway{}); }

// What the line for a full ll says after "more than N points: ", for the
// program that reads: the converter's by default, which has the options
// that store fewer.
extern const char* fullstorehint;

// Appends one point to the working polyline, whose count the caller holds
// in n (the readers' loops keep it in a local; pnum is brought up to date
// for the hand-over). When the polyline is full the string is handed to
// emitstring and continues in a new polyline that starts with a copy of the
// last point handed over, so no point is lost: the copy quantises to the
// point before it and the encoder drops it.
inline void addpoint(int32_t& n, int32_t lon, int32_t lat);

// The same with the count in pnum.
inline void addpoint(int32_t lon, int32_t lat);

// The full polyline's hand-over for addpoint.
void continuestring();

// When set, continuestring calls it each time it hands over a full
// polyline in the middle of a string, with the index in ll at which the
// string's next piece will begin (that record is the copy). Only the export
// tool sets it, to show such a string as one string again.
extern void (*onpiece)(int32_t next);

inline void addpoint(int32_t& n, int32_t lon, int32_t lat) {
  if (n == MAXPOLY) {
    pnum = n;
    continuestring();
    n = pnum;
  }
  plon[n] = lon;
  plat[n] = lat;
  n++;
}

inline void addpoint(int32_t lon, int32_t lat) { addpoint(pnum, lon, lat); }
