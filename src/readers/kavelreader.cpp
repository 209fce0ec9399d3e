#include "readers/kavelreader.h"

#include <array>
#include <cerrno>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"
#include "readers/bitreader.h"
#include "readers/decoder.h"
#include "readers/inputfile.h"
#include "shaping/emitstring.h"
#include "writer/huffman.h"
#include "writer/kavelformat.h"

static bool invalid(const char* name, int32_t start) {
  rollback(start);
  pnum = 0;
  say("ERROR: %s is not a valid KAVEL file\n", name);
  return false;
}

// The decoding of one point record, on a read position held in a local
// (the window and its refills are the bit reader's). Every field starts
// with the bit reader's refill step, so the window moves exactly when
// getbits would move it.

static inline int32_t refilled(int32_t pos) {
  if (pos >= BITREFILL) {
    bitpos = pos;
    refillbits();
    pos = bitpos;
  }
  return pos;
}

// The field of n bits (at most 25) at window position pos.
static inline uint32_t fieldat(int32_t pos, int32_t n) {
  return (loadle32(bitbuf + (pos >> 3)) >> (pos & 7)) & ((1u << n) - 1);
}

// One difference of size class c: c - 1 extra bits over 2^(c-1) when c is 2
// or more, then the sign bit when c is 1 or more. Up to class 25 the extra
// bits and the sign are one field of c bits, the sign on top.
static inline int32_t diffat(int32_t& pos, int32_t c) {
  if (c == 0) return 0;
  pos = refilled(pos);
  uint32_t m, neg;
  if (c <= MAXCODELEN) {
    const uint32_t v = fieldat(pos, c);
    pos += c;
    const uint32_t top = 1u << (c - 1);
    m = (v & (top - 1)) + top;
    neg = v >> (c - 1);
  } else {
    m = fieldat(pos, c - 1) + (1u << (c - 1));
    pos = refilled(pos + c - 1);
    neg = fieldat(pos, 1);
    pos += 1;
  }
  return int32_t((m ^ (0u - neg)) + neg);
}

// One decoded point record: its symbol (-1 when the bits match no code),
// its differences, and the read position after it.
struct pointrecord {
  int32_t symbol, dlon, dlat, pos;
};

// The record at pos one field at a time.
static pointrecord fieldbyfield(int32_t pos) {
  pos = refilled(pos);
  const int32_t t = huffpeek[fieldat(pos, LOOKUPBITS)];
  int32_t s;
  if (t >= 0) { // a code of at most 11 bits
    s = t & 0xFFFF;
    pos += (t >> 16) & 0xFF;
  } else {
    bitpos = pos; // a code longer than 11 bits
    s = getsymbol();
    pos = bitpos;
    if (s < 0) return {-1, 0, 0, pos};
  }
  // Table dimensions of at most 27 keep every class within 26.
  const int32_t dlon = diffat(pos, lonclass(s));
  const int32_t dlat = diffat(pos, latclass(s));
  return {s, dlon, dlat, pos};
}

// The c bits of a difference of class c: c - 1 extra bits under the sign
// bit. The magnitude, the extra bits plus 2^(c-1), is those bits with bit
// c - 1 set, and bit c - 1 is the sign. Class 0 (no bits) gives 0.
struct classfield {
  uint32_t mask; // 2^c - 1
  uint32_t top;  // 2^(c-1), 0 for class 0
};
static constexpr auto classfields = [] {
  std::array<classfield, 32> t{};
  for (uint32_t c = 1; c < 32; c++) t[c] = {uint32_t((uint64_t(1) << c) - 1), 1u << (c - 1)};
  return t;
}();

static inline int32_t diffof(uint64_t bits, int32_t c) {
  const classfield f = classfields[size_t(c)];
  const uint32_t v = uint32_t(bits) & f.mask;
  const uint32_t neg = 0u - uint32_t((v & f.top) != 0);
  return int32_t(((v | f.top) ^ neg) - neg);
}

// The record at pos. Mostly the whole record lies within 57 bits of one
// 8-byte load inside the window: then it is taken from that load, code and
// fields alike, which are the very bits the fields one at a time would read,
// refills or not.
static inline pointrecord recordat(int32_t pos) {
  // From below this position the 57 bits all lie inside the window.
  constexpr int32_t LOADEND = BITEND - 57;
  static_assert(LOADEND < BITREFILL);
  if (pos <= LOADEND) {
    const uint64_t w = loadle64(bitbuf + (pos >> 3)) >> (pos & 7);
    int32_t t = huffpeek[w & ((1u << LOOKUPBITS) - 1)];
    if (t < -1) t = longcode(uint32_t(w) & ((1u << huffmaxlen) - 1), -2 - t);
    const int32_t bits = t >> 24;
    if (__builtin_expect(t >= 0 && bits <= 57, 1)) {
      const int32_t s = t & 0xFFFF, len = (t >> 16) & 0xFF;
      const int32_t clon = lonclass(s), clat = latclass(s);
      const uint64_t r = w >> len;
      return {s, diffof(r, clon), diffof(r >> clon, clat), pos + bits};
    }
  }
  return fieldbyfield(pos);
}

// Decodes every point record into strings. Positions run on across
// strings: only the file's start resets them. The read position stays in a
// local; the bit reader's globals are brought up to date at the end.
//
// Normally each string goes through the working polyline to emitstring.
// When there is nothing to simplify or insert and the store has room for
// the whole file, the points go straight into ll instead, as the very
// records emitstring would store: the start bit on each string's first
// record, and a string longer than the polyline in pieces, each next piece
// starting with a copy of the last point of the one before.
template <bool plain>
static bool decodepoints(const kavelheader& h) {
  const int32_t units = h.units, half = h.units >> 1;
  int32_t x = 0, y = 0;
  int32_t pos = bitpos;
  int32_t n = 0; // points of the string (or piece) so far
  for (int32_t i = 0; i < h.count; i++) {
    const pointrecord r = recordat(pos);
    const int32_t s = r.symbol;
    pos = r.pos;
    // Every record is checked against the bits the file holds.
    if (s < 0 || bitbase + pos > bitlimit) {
      bitpos = pos;
      return false;
    }
    const bool starts = s >= STARTSYMBOL && i > 0;
    x = wrapadd(x, r.dlon);
    if (x < -half) x = wrapadd(x, units);
    if (x >= half) x = wrapsub(x, units);
    y = wrapadd(y, r.dlat);
    if constexpr (plain) {
      if (n == MAXPOLY && !starts) {
        if (onpiece) onpiece(numout);
        ll[numout] = ll[numout - 1];
        setstartbit(numout);
        numout++;
        n = 1;
      }
      const bool first = starts || i == 0;
      if (first) setstartbit(numout);
      n = first ? 1 : n + 1;
      ll[numout++] = {x, y};
    } else {
      if (starts) {
        pnum = n;
        emitstring();
        n = 0;
      }
      addpoint(n, x, y);
    }
  }
  bitpos = pos;
  if constexpr (!plain) {
    pnum = n;
    emitstring();
    pnum = 0;
  }
  return true;
}

bool kavelstart(int fd, int64_t size, kavelheader& h, int* stage) {
  *stage = 0;
  uint8_t header[HEADERBYTES];
  int32_t got = 0;
  while (got < HEADERBYTES) {
    const ssize_t r = read(fd, header + got, size_t(HEADERBYTES - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += int32_t(r);
  }
  if (got < HEADERBYTES) return false;
  h.units = int32_t(loadle32(header));
  h.count = int32_t(loadle32(header + 4));
  if (h.units <= 0 || h.units >= MAXANGLES) return false;

  *stage = 1;
  // Every point record takes at least one bit.
  const int64_t streambits = (size - HEADERBYTES) * 8;
  if (h.count < 0 || h.count > streambits) return false;
  resetbits(fd, streambits);
  int32_t dims[4];
  for (int32_t& d : dims) {
    d = int32_t(getbits(DIMBITS));
    if (d > MAXDIM) return false;
  }
  for (int32_t& l : hufflen) l = 0;
  for (int32_t t = 0; t < 2; t++) {
    const int32_t cols = dims[2 * t], rows = dims[2 * t + 1];
    for (int32_t r = 0; r < rows; r++)
      for (int32_t c = 0; c < cols; c++) hufflen[t * STARTSYMBOL + r * TABLEROW + c] = int32_t(getbits(LENBITS));
  }
  if (bitsconsumed() > bitlimit) return false;
  return makedecoder(hufflen, NSYMBOLS);
}

int32_t getrecord(int32_t& dlon, int32_t& dlat) {
  const pointrecord r = recordat(bitpos);
  bitpos = r.pos;
  dlon = r.dlon;
  dlat = r.dlat;
  if (r.symbol < 0 || bitsconsumed() > bitlimit) return -1;
  return r.symbol;
}

bool readkavel(int fd, int64_t size, const char* name) {
  const int32_t start = numout;
  kavelheader h;
  int stage;
  const bool ok = kavelstart(fd, size, h, &stage);
  if (stage > 0) {
    lonunits = h.units;
    radperunit = TWOPI / h.units;
    say("File has lonunits:%f\n", double(h.units));
  }
  if (!ok) return invalid(name, start);

  const bool plain = !(tolerance > 0) && !(maxdist2 > 0) && int64_t(numout) + h.count + h.count / (MAXPOLY - 1) + 1 <= LLMAX;
  if (!(plain ? decodepoints<true>(h) : decodepoints<false>(h))) return invalid(name, start);
  return true;
}

bool loadkavel(const char* name) {
  say("Loading KAVEL file: %s\n", name);
  inputfile f;
  openinput(f, name);
  return readkavel(f.fd, f.size, name);
}
