// The KAVEL encoder: points as prefix-coded differences, shared by the
// tool's writer and the library's.
//
// A point is coded once. Its differences from the point before it give its
// symbol and the bits of its two differences, and these are packed into one
// 64-bit word (a packed point) that the caller keeps, counting its symbol
// as it stores it (so that no pass reads the points just for the counts).
// Once the code is built from the counts, every packed point goes to the
// stream as one or two fields: its code with its differences' bits behind
// it. Nothing about a point is worked out twice, and the differences that
// nearly all points have are coded by table.
//
// The encoder holds no global state: each writer has its own kavelencoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/wrap.h"
#include "writer/bitwriter.h"
#include "writer/kavelformat.h"

// A packed point: its symbol in bits 0-10, then the c bits of its
// longitude difference (class c) and above them the bits of its latitude
// difference: at most 11 + 26 + 26 = 63 bits.
using packedpoint = uint64_t;
constexpr int32_t PACKSYMBOLBITS = 11;

// A difference's size class and its field. The class c is 0 for 0 and
// otherwise the number of significant bits of the magnitude m; the field is
// c bits, the c - 1 extra bits (m - 2^(c-1), m without its top bit) under
// the sign bit (1 = negative), which is where m has its top bit. So the
// field is m itself for a negative difference, m without its top bit for a
// positive one, and 0 for 0. No branch on the sign or on the class. m is
// the magnitude, which the caller has to hand.
struct diffcode {
  int32_t cls;
  uint32_t field;
};
constexpr diffcode codediff(int32_t d, uint32_t m) {
  const int32_t high = 31 ^ __builtin_clz(m | 1); // the top bit's place; 0 for m = 0 or 1
  return {high + int32_t(m != 0), m ^ (uint32_t(d > 0) << high)};
}

// The coded forms of the small differences, |d| < SMALLDIFF (classes up to
// SMALLCLASS), which are nearly all of them, looked up rather than worked
// out: the class takes a bit scan, slow on some processors (one in three or
// four cycles), and the field a few steps more. Each entry is in the form
// the packed point takes for its coordinate: for the longitude, its class
// in bits 0-4 (where the symbol has it) and its field above the symbol's 11
// bits; for the latitude, its class in bits 5-9 and its field above the 11
// bits, which the packing shifts up past the longitude's class. 32 KB, of
// which the few small classes that most differences have are touched.
constexpr int32_t SMALLCLASS = 11;
constexpr int32_t SMALLDIFF = 1 << SMALLCLASS;
struct smallcode {
  uint32_t lon, lat;
};
struct smallcodetable {
  smallcode at[2 * SMALLDIFF]; // d + SMALLDIFF
};
constexpr smallcodetable makesmallcodes() {
  smallcodetable t{};
  for (int32_t d = -SMALLDIFF; d < SMALLDIFF; d++) {
    const diffcode c = codediff(d, magnitude(d));
    t.at[d + SMALLDIFF] = {c.field << PACKSYMBOLBITS | uint32_t(c.cls),
                           c.field << PACKSYMBOLBITS | uint32_t(c.cls * TABLEROW)};
  }
  return t;
}
inline constexpr smallcodetable smallcodes = makesmallcodes();

// The previous position and the units that the longitude wraps in.
struct pointcoder {
  int32_t units = 0;
  int32_t prevlon = 0, prevlat = 0; // (0, 0) before the first point
};

enum pointcoding {
  CODED,   // *out holds the packed point
  DROPPED, // both differences 0: no record
  TOOWIDE, // a difference of size class 27 or more, which the format cannot hold
};

// Codes a point whose differences (dlon, dlat), the longitude's wrapped,
// are not both small: out of line, so that the loops that code points keep
// their registers for the small ones (a few in a hundred of the world's
// points, most of them the first of a string).
pointcoding codewide(int32_t dlon, int32_t dlat, uint32_t start, packedpoint& out);

// The differences of (lon, lat) from the previous position, the
// longitude's wrapped once each way into about half a turn.
struct pointdiff {
  int32_t dlon, dlat;
};
inline pointdiff diffpoint(const pointcoder& pc, int32_t lon, int32_t lat) {
  return {halfturn(wrapsub(lon, pc.prevlon), pc.units), wrapsub(lat, pc.prevlat)};
}

// True when both differences are small (0 included): coded by table.
inline bool smalldiffs(pointdiff d) {
  return ((uint32_t(d.dlon) + SMALLDIFF) | (uint32_t(d.dlat) + SMALLDIFF)) < 2 * SMALLDIFF;
}

// The packed point of differences that are both small (smalldiffs), not
// both 0: both looked up. x & 63 is the longitude's class (bits 5-10 of x
// are 0), and a 64-bit shift reads only those 6 bits of its count anyway,
// so the mask costs nothing.
inline packedpoint codesmall(pointdiff d, uint32_t start) {
  const uint64_t x = smallcodes.at[uint32_t(d.dlon) + SMALLDIFF].lon;
  const uint64_t y = smallcodes.at[uint32_t(d.dlat) + SMALLDIFF].lat;
  constexpr uint64_t symbolbits = (uint64_t(1) << PACKSYMBOLBITS) - 1;
  return x + (y & symbolbits) + start * STARTSYMBOL + ((y & ~symbolbits) << (x & 63));
}

// Codes a point from its differences, with the string-start bit start (0
// or 1). A point whose differences are both 0 is dropped, start bit and
// all: the points after it continue the string before it.
inline pointcoding codediffs(pointdiff d, uint32_t start, packedpoint& out) {
  if ((d.dlon | d.dlat) == 0) return DROPPED;
  if (__builtin_expect(smalldiffs(d), 1)) {
    out = codesmall(d, start);
    return CODED;
  }
  return codewide(d.dlon, d.dlat, start, out);
}

// Codes the point (lon, lat), in the output's units, from the previous
// position, which becomes this point whatever the outcome.
inline pointcoding codepoint(pointcoder& pc, int32_t lon, int32_t lat, uint32_t start, packedpoint& out) {
  const pointdiff d = diffpoint(pc, lon, lat);
  pc.prevlon = lon;
  pc.prevlat = lat;
  return codediffs(d, start, out);
}

inline int32_t packedsymbol(packedpoint p) { return int32_t(p & (NSYMBOLS - 1)); }

struct kavelencoder {
  int32_t count[NSYMBOLS] = {}; // coded points by symbol, counted by the coder's caller as it codes them
  int32_t len[NSYMBOLS] = {};   // code lengths, 0 = unused
  int32_t code[NSYMBOLS] = {};  // code values, first stream bit in bit 0
  int32_t dims[4] = {};         // columns and rows of the continuation table, then of the start table
};

// The string count among the counted points: those with the start bit.
int32_t countstrings(const kavelencoder& e);

// The table dimensions and the code, from the counts, all worked out
// afresh: after more points are counted it may be called again.
void buildcode(kavelencoder& e);

// True when no code is longer than the format allows (25 bits).
bool codefits(const kavelencoder& e);

// The bytes of the whole file that writestream writes for the counted
// points with the code built from them: the header, the stream's bits
// (dimensions, tables and every record) and its final byte.
uint64_t filebytes(const kavelencoder& e);

// The whole bytes one record can complete (77 bits and the 7 that may be
// pending before it). writestream asks for room for RECORDBYTES at a time,
// so that a caller's buffer for the stream needs filebytes + STREAMSLACK.
constexpr int32_t RECORDBYTES = (7 + MAXCODELEN + 2 * MAXCLASS) / 8;
constexpr int32_t STREAMSLACK = BITSLACK + RECORDBYTES;
// So the stream goes to a sink in whole blocks (see handon).
static_assert(RECORDBYTES <= BITTAIL - BITSLACK, "a record's room fits in the bit writer's tail");

// Writes the whole file through w (started on its sink): the header with
// units and n points, the dimensions and code length tables, the n packed
// points, and the final byte. The code must fit. The packed points are read
// as bytes (8 each, in the machine's order), so that they may lie in storage
// that held other objects before.
void writestream(const kavelencoder& e, bitwriter& w, int32_t units, const void* points, int32_t n);
