// The run-wide stores and the small shared values that the readers, the
// line shaping and the writer pass between them.
#pragma once

#include <cstdint>
#include <string>

#include "common/wrap.h"

// Capacities of the fixed stores.
constexpr int MAXPOLY = 16384;      // points in the working polyline
constexpr int LLMAX = 4194304;      // point records in ll
constexpr int MAXFILES = 4096;      // entries of the input file list

// Length in km to chord length on the unit sphere: 1 / 6371.007181.
constexpr double KMTOUNIT = 0.00015696105365918596;
constexpr double TWOPI = 6.283185307179586;

// One stored point, in the angle units of the file that stored it.
struct llrec {
  int32_t lon;
  int32_t lat;
};

// Output point store and string-start bitmap, allocated once per run.
// Bit i of polineto (bit i mod 8 of byte i / 8) marks the first record
// of a string.
extern llrec* ll;
extern uint8_t* polineto;
extern int32_t numout;

// The input file list, in reading order.
extern std::string filenames[MAXFILES];
extern int32_t numfiles;

// Per-file tables, indexed like the input file list: the index of each
// file's first record in ll, and olonunits / that file's lonunits.
extern int32_t filestart[MAXFILES];
extern double filescale[MAXFILES];

// The working polyline: one string in the current file's units.
extern int32_t plon[MAXPOLY];
extern int32_t plat[MAXPOLY];
extern int32_t pnum;

// Indices of the points simplify keeps, read right after by emitstring.
extern int32_t keep[MAXPOLY];

// The file being read: its units per turn, radians per unit, its name
// (for messages about its points) and the list file that named it, or
// nullptr (for the message when it cannot be opened).
extern double lonunits;
extern double radperunit;
extern const char* curname;
extern const char* curlist;

// Run parameters from the command line.
extern double tolerance;  // km
extern double maxdist2;   // (maxdist * KMTOUNIT)^2
extern int32_t olonunits; // output units per turn

inline bool startbit(int32_t i) { return (polineto[i >> 3] >> (i & 7)) & 1; }
inline void setstartbit(int32_t i) { polineto[i >> 3] |= uint8_t(1u << (i & 7)); }

// Allocates ll and a cleared polineto and empties them; false when memory
// is short (which store failed is in *which). freestores releases them.
bool allocstores(const char** which);
void freestores();

// Forgets every record from index start on: the points of a file that
// turned out damaged are taken back, bits and all.
void rollback(int32_t start);

