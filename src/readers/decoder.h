// Decoding tables for the prefix code, built from the code lengths alone.
//
// One lookup of the next 11 stream bits gives a table entry: for a code of
// at most 11 bits, its symbol, its length and the length of its whole point
// record packed into one integer; for bits that begin a longer code, where
// the search for it may start. Longer codes (up to 25 bits) are found by a
// search over the cumulative bounds of the canonical code, as the reading
// side of the code construction: the code in position k of the code order
// is the set of values v (the next maxlen bits, first bit most significant)
// with bound[k - 1] <= v < bound[k].
//
// The tables belong to the reader that built them; each reader has its own.
#pragma once

#include <cstdint>

#include "readers/bitreader.h"
#include "writer/kavelformat.h"

constexpr int32_t LOOKUPBITS = 11;

// A table entry: the symbol in bits 0-15, its code length in bits 16-23,
// and from bit 24 on the length of its whole point record (the code, then
// the extra and sign bits of both classes: at most 25 + 26 + 26 = 77).
inline int32_t codeentry(int32_t symbol, int32_t len) {
  return symbol | len << 16 | (len + lonclass(symbol) + latclass(symbol)) << 24;
}
inline int32_t entrysymbol(int32_t e) { return e & 0xFFFF; }
inline int32_t entrylength(int32_t e) { return (e >> 16) & 0xFF; }
inline int32_t entryrecord(int32_t e) { return e >> 24; }

// The greatest class whose differences the record decoder takes from a
// table of DIFFTABLEBITS bits (records.h). A lookup entry of a code whose
// record has a class above it carries WIDE: 64 more in the record length,
// so that the decoder's one test on the entry sends it to the general way.
// Lookup entries are of codes of at most 11 bits, whose records are at
// most 11 + 26 + 26 = 63 bits long: with WIDE at most 127, and never
// NOCODE, whose lower bits are zero.
constexpr int32_t DIFFTABLECLASS = 9;
constexpr int32_t DIFFTABLEBITS = DIFFTABLECLASS;
constexpr int32_t WIDE = 64 << 24;
inline int32_t lookupentry(int32_t e) {
  const int32_t s = entrysymbol(e);
  return lonclass(s) > DIFFTABLECLASS || latclass(s) > DIFFTABLECLASS ? e | WIDE : e;
}

// Lookup entries that are no code entry: bits that begin no code at all
// (NOCODE), or a code longer than 11 bits, as longfrom(first) (negative)
// with first the index in the code order of the first long code they can
// begin. NOCODE claims a record longer than any (127 bits), so that one
// test of the record length sends it, with the records too long for one
// load, to the careful path.
constexpr int32_t NOCODE = 127 << 24;
inline int32_t longfrom(int32_t first) { return -1 - first; }
inline int32_t longfirst(int32_t e) { return -1 - e; }

struct decodetables {
  // Indexed by the next 11 stream bits (first bit least significant).
  int32_t lookup[1 << LOOKUPBITS];
  // By position in the code order: the code's entry, and the exclusive
  // upper end of its interval in units of 2^-maxlen.
  int32_t entry[NSYMBOLS];
  int32_t bound[NSYMBOLS];
  int32_t used = 0;   // number of used symbols
  int32_t maxlen = 0; // the greatest code length
};

// Builds the tables from len[0 .. count-1] (count at most 2048). Returns
// false when the lengths are not a code that a file may hold: a length
// above 25, or lengths that do not form a complete prefix code (a single
// symbol of length 1 counts as complete). The tables stay within bounds
// whatever the lengths are.
bool makedecoder(decodetables& t, const int32_t* len, int32_t count);

// The entry of a code longer than 11 bits, from the next maxlen stream bits
// (first bit least significant), searched from position `first` of the code
// order (as the lookup entry names it); NOCODE when the bits match no code.
int32_t longcode(const decodetables& t, uint32_t bits, int32_t first);

// The entry of the code at the reader's position, which it moves past the
// code; NOCODE (position unchanged) when the bits match no code.
int32_t getcode(bitreader& b, const decodetables& t);
