// The point record decoder: one record's symbol and differences from the
// bit reader, with the read position and the bits last loaded held by the
// caller (locals in its loop; the window and its refills are the bit
// reader's).
//
// There is a fast path and a careful path, and both take their codes from
// the same lookup entries and their differences from diffof, the fast path
// through a table of it (difftable) for the classes up to 9, which hold
// nearly every difference of real lines:
//
// - Fast: most records lie within the 57 bits that one 8-byte load gives
//   past any position (64 bits less a shift of up to 7). Where those 8
//   bytes lie inside the window, that is at positions up to LOADEND =
//   BITEND - 57, the whole record (code and both differences) comes from
//   that one load. The widest record, 25 + 26 + 26 = 77 bits, does not fit;
//   nor does a code longer than the lookup covers always leave room.
//   The next record's lookup is made on what the record leaves of its load
//   (heldbits), while the next load is made at the next position: so the
//   chain from one record to the next is one shift and one lookup, with no
//   load and no branch on the bits in it.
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

// With v the c bits and m the magnitude, pos is all ones for a positive
// difference (v below 2^(c-1)) and 0 otherwise, and pos - (m ^ pos) is m
// or -m: one compare and no branch (class 0: v = m = 0, and so 0).
constexpr int32_t diffof(uint64_t bits, uint32_t c) {
  const classfield f = classfields[c];
  const uint32_t v = uint32_t(bits) & f.mask;
  const uint32_t pos = 0u - uint32_t(v < f.top);
  return int32_t(pos - ((v | f.top) ^ pos));
}

// The differences of the classes up to DIFFTABLECLASS, by class and the next
// DIFFTABLEBITS stream bits: diffof of those bits, whatever the bits above the
// class are.
inline constexpr auto difftable = [] {
  std::array<std::array<int16_t, 1 << DIFFTABLEBITS>, DIFFTABLECLASS + 1> t{};
  for (uint32_t c = 0; c <= DIFFTABLECLASS; c++)
    for (uint32_t v = 0; v < (1u << DIFFTABLEBITS); v++) t[c][v] = int16_t(diffof(v, c));
  return t;
}();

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
  const int32_t dlon = diffof(diffbits(b, pos, clon), uint32_t(clon));
  const int32_t dlat = diffof(diffbits(b, pos, clat), uint32_t(clat));
  return {s, dlon, dlat};
}

// The widest record: a code of 25 bits and two differences of class 26.
constexpr int32_t WIDESTRECORD = MAXCODELEN + 2 * MAXCLASS;

// What recordat keeps from one record for the next: the 8-byte load at the
// position (bits: 57 stream bits or more from the position on, when the
// position is at most LOADEND) and the lookup entry of the record there,
// taken from the previous load. The entry is NOCODE to begin with, after
// the careful path, and whenever the position is moved by anything but
// recordat, so that it is then looked up afresh.
struct heldbits {
  uint64_t bits = 0;
  int32_t entry = NOCODE;
};

// The careful path for recordat: the position in a local of its own, so
// that the caller's stays in a register whether this is inlined or not.
// In WebAssembly, where a record is returned through memory, it is given
// back as a new value made of its fields, not as the very one that
// fieldbyfield wrote: the caller's record would otherwise be the place
// fieldbyfield writes to, and every record of the loop, the fast ones
// too, would go through that memory. Elsewhere records come back in
// registers, and the new value would only cost an instruction a record.
inline pointrecord carefully(bitreader& b, const decodetables& t, int32_t& pos, heldbits& h) {
  h.entry = NOCODE;
  int32_t p = pos;
  const pointrecord rec = fieldbyfield(b, t, p);
  pos = p;
#if defined(__wasm__)
  return {rec.symbol, rec.dlon, rec.dlat};
#else
  return rec;
#endif
}

// The record at pos, which moves past it, with h what the record before
// left. Always inlined: it is the body of every decoding loop, and its
// position and held bits must stay in registers.
//
// Each record comes from one 8-byte load at its position, and the lookup
// of the next record is made on what is left of that same load, before
// the next load: the chain from one record to the next is a shift, a mask
// and a table lookup, and no branch depends on the bits. The next lookup
// is right when the next record's code lies within the load: a record of
// at most PRELOADED = 57 - 11 = 46 bits leaves at least 11 bits, a whole
// lookup, and a prefix code's entry is decided by the code's own bits
// alone. A record that is longer (nearly none are), a code whose record
// has a class above DIFFTABLECLASS (WIDE), a long code's entry (negative),
// NOCODE (127 bits) and a position past LOADEND all fail one unsigned test
// or one compare, and go to a fresh load and diffof, or to the careful
// path.
[[gnu::always_inline]] inline pointrecord recordat(bitreader& b, const decodetables& t, int32_t& pos, heldbits& h) {
  constexpr int32_t LOADBITS = 64 - 7;
  constexpr int32_t LOADEND = BITEND - LOADBITS;
  constexpr int32_t PRELOADED = LOADBITS - LOOKUPBITS;
  static_assert(LOADEND < BITREFILL, "no refill is due where the fast path loads");
  constexpr uint32_t LOOKUPMASK = (1u << LOOKUPBITS) - 1;
  constexpr uint32_t TAKEN = uint32_t(PRELOADED) << 24 | 0xFFFFFF;
  constexpr uint32_t DIFFTABLEMASK = (1u << DIFFTABLEBITS) - 1;
  uint64_t w = h.bits;
  int32_t e = h.entry;
  if (__builtin_expect(uint32_t(e) > TAKEN || pos > LOADEND, 0)) {
    if (pos > LOADEND) return carefully(b, t, pos, h);
    w = loadle64(b.buf + (pos >> 3)) >> (pos & 7);
    e = t.lookup[w & LOOKUPMASK];
    e = e < 0 ? longcode(t, uint32_t(w) & ((1u << t.maxlen) - 1), longfirst(e)) : e & ~WIDE;
    if (uint32_t(e) > (uint32_t(LOADBITS) << 24 | 0xFFFFFF)) return carefully(b, t, pos, h);
    const uint32_t s = uint32_t(entrysymbol(e)), clon = s & 31, clat = (s >> 5) & 31, rec = uint32_t(entryrecord(e));
    const uint64_t r = w >> entrylength(e);
    h.entry = rec <= PRELOADED ? t.lookup[(w >> rec) & LOOKUPMASK] : NOCODE;
    pos += int32_t(rec);
    h.bits = loadle64(b.buf + (uint32_t(pos) >> 3)) >> (pos & 7);
    return {int32_t(s), diffof(r, clon), diffof(r >> clon, clat)};
  }
  // Unsigned fields, and shift counts as the machine takes them (mod 64),
  // so that none needs a widening or a mask.
  const uint32_t ue = uint32_t(e), s = ue & 0xFFFF, clon = s & 31, clat = (s >> 5) & 31, rec = ue >> 24;
  const uint64_t r = w >> ((ue >> 16) & 63);
  h.entry = t.lookup[(w >> (rec & 63)) & LOOKUPMASK];
  pos += int32_t(rec);
  // Up to BITEND: the window's padding keeps the load inside it.
  h.bits = loadle64(b.buf + (uint32_t(pos) >> 3)) >> (pos & 7);
  return {int32_t(s), difftable[clon][r & DIFFTABLEMASK], difftable[clat][(r >> clon) & DIFFTABLEMASK]};
}
