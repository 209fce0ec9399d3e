// The point record decoder: one record's symbol and differences from the
// bit reader, with the read position held by the caller (a local in its
// loop; the window and its refills are the bit reader's).
//
// There is a fast path and a careful path, and both take their codes from
// the same lookup entries and their differences from the same diffof:
//
// - Fast: most records lie within the 57 bits that one 8-byte load gives
//   past any position (64 bits less a shift of up to 7). Where those 8
//   bytes lie inside the window, that is at positions up to LOADEND =
//   BITEND - 57, the whole record (code and both differences) comes from
//   that one load. The widest record, 25 + 26 + 26 = 77 bits, does not fit;
//   nor does a code longer than the lookup covers always leave room.
// - Careful: the record one field at a time, each field after the bit
//   reader's refill step, as the fields of the format are laid down.
//
// The two read the very same bits, refills or not: a refill moves the
// window but leaves every position on its stream bit.
#pragma once

#include <array>
#include <cstdint>

#include "readers/bitreader.h"
#include "readers/decoder.h"

// The difference of size class c from its c bits (the low c bits of bits):
// c - 1 extra bits under the sign bit. The magnitude, the extra bits plus
// 2^(c-1), is those bits with bit c - 1 set, and bit c - 1 is the sign.
// Class 0 (no bits) gives 0, class 1 gives +1 or -1.
struct classfield {
  uint32_t mask; // 2^c - 1
  uint32_t top;  // 2^(c-1), 0 for class 0
};
inline constexpr auto classfields = [] {
  std::array<classfield, 32> t{};
  for (uint32_t c = 1; c < 32; c++) t[c] = {uint32_t((uint64_t(1) << c) - 1), 1u << (c - 1)};
  return t;
}();

inline int32_t diffof(uint64_t bits, int32_t c) {
  const classfield f = classfields[size_t(c)];
  const uint32_t v = uint32_t(bits) & f.mask;
  const uint32_t neg = 0u - uint32_t((v & f.top) != 0);
  return int32_t(((v | f.top) ^ neg) - neg);
}

// One decoded point record: its symbol (-1 when the bits match no code) and
// its differences.
struct pointrecord {
  int32_t symbol, dlon, dlat;
};

// The c bits of a difference of class c (at most 26) at pos, after the
// refill step: one field up to 25 bits, the 26th bit (class 26's sign) as a
// field of its own.
inline uint32_t diffbits(bitreader& b, int32_t& pos, int32_t c) {
  if (c == 0) return 0;
  pos = refilled(b, pos);
  if (c <= MAXCODELEN) {
    const uint32_t v = fieldat(b, pos, c);
    pos += c;
    return v;
  }
  const uint32_t low = fieldat(b, pos, MAXCODELEN);
  pos = refilled(b, pos + MAXCODELEN);
  const uint32_t high = fieldat(b, pos, c - MAXCODELEN);
  pos += c - MAXCODELEN;
  return low | high << MAXCODELEN;
}

// The careful path.
inline pointrecord fieldbyfield(bitreader& b, const decodetables& t, int32_t& pos) {
  b.pos = pos;
  const int32_t e = getcode(b, t);
  pos = b.pos;
  if (e == NOCODE) return {-1, 0, 0};
  const int32_t s = entrysymbol(e);
  // Table dimensions of at most 27 keep every class within 26.
  const int32_t clon = lonclass(s), clat = latclass(s);
  const int32_t dlon = diffof(diffbits(b, pos, clon), clon);
  const int32_t dlat = diffof(diffbits(b, pos, clat), clat);
  return {s, dlon, dlat};
}

// The record at pos, which moves past it.
inline pointrecord recordat(bitreader& b, const decodetables& t, int32_t& pos) {
  constexpr int32_t LOADBITS = 64 - 7;
  constexpr int32_t LOADEND = BITEND - LOADBITS;
  static_assert(LOADEND < BITREFILL, "no refill is due where the fast path loads");
  if (__builtin_expect(pos <= LOADEND, 1)) {
    const uint64_t w = loadle64(b.buf + (pos >> 3)) >> (pos & 7);
    int32_t e = t.lookup[w & ((1u << LOOKUPBITS) - 1)];
    if (e < 0) e = longcode(t, uint32_t(w) & ((1u << t.maxlen) - 1), longfirst(e));
    if (__builtin_expect(entryrecord(e) <= LOADBITS, 1)) {
      const int32_t s = entrysymbol(e), clon = lonclass(s), clat = latclass(s);
      const uint64_t r = w >> entrylength(e);
      pos += entryrecord(e);
      return {s, diffof(r, clon), diffof(r >> clon, clat)};
    }
  }
  return fieldbyfield(b, t, pos);
}
