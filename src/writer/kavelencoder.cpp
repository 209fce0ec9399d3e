#include "writer/kavelencoder.h"

#include <algorithm>
#include <cstring>

#include "writer/huffman.h"

pointcoding codewide(int32_t dlon, int32_t dlat, uint32_t start, packedpoint& out) {
  // A class above 26 is a magnitude of 2^26 or more: one test for the two.
  const uint32_t mlon = magnitude(dlon), mlat = magnitude(dlat);
  if ((mlon | mlat) >> MAXCLASS) return TOOWIDE;
  const diffcode x = codediff(dlon, mlon), y = codediff(dlat, mlat);
  const uint32_t s = uint32_t(y.cls * TABLEROW + x.cls) + start * STARTSYMBOL;
  out = s | (uint64_t(x.field) | uint64_t(y.field) << x.cls) << PACKSYMBOLBITS;
  return CODED;
}

int32_t countstrings(const kavelencoder& e) {
  int32_t n = 0;
  for (int32_t s = STARTSYMBOL; s < NSYMBOLS; s++) n += e.count[s];
  return n;
}

// Columns and rows of the table of symbols base .. base + 1023: large
// enough for every counted symbol, 0 by 0 when none is.
static void tabledims(const kavelencoder& e, int32_t base, int32_t& cols, int32_t& rows) {
  cols = rows = 0;
  for (int32_t s = base; s < base + STARTSYMBOL; s++) {
    if (e.count[s] == 0) continue;
    if (lonclass(s) + 1 > cols) cols = lonclass(s) + 1;
    if (latclass(s) + 1 > rows) rows = latclass(s) + 1;
  }
}

void buildcode(kavelencoder& e) {
  tabledims(e, 0, e.dims[0], e.dims[1]);
  tabledims(e, STARTSYMBOL, e.dims[2], e.dims[3]);
  makehuffman(e.count, NSYMBOLS, e.code, e.len);
}

uint64_t filebytes(const kavelencoder& e) {
  uint64_t bits = 4 * DIMBITS + uint64_t(LENBITS) * uint64_t(e.dims[0] * e.dims[1] + e.dims[2] * e.dims[3]);
  for (int32_t s = 0; s < NSYMBOLS; s++)
    bits += uint64_t(e.count[s]) * uint64_t(e.len[s] + lonclass(s) + latclass(s));
  return HEADERBYTES + bits / 8 + 1;
}

bool codefits(const kavelencoder& e) {
  for (int32_t l : e.len)
    if (l > MAXCODELEN) return false;
  return true;
}

static void puttable(const kavelencoder& e, bitwriter& w, int32_t base, int32_t cols, int32_t rows) {
  for (int32_t r = 0; r < rows; r++)
    for (int32_t c = 0; c < cols; c++) putbits(w, uint32_t(e.len[base + r * TABLEROW + c]), LENBITS);
}

void writestream(const kavelencoder& e, bitwriter& w, int32_t units, const void* points, int32_t n) {
  putbits(w, uint32_t(units), 32);
  putbits(w, uint32_t(n), 32);
  for (int32_t d : e.dims) putbits(w, uint32_t(d), DIMBITS);
  puttable(e, w, 0, e.dims[0], e.dims[1]);
  puttable(e, w, STARTSYMBOL, e.dims[2], e.dims[3]);

  // Each symbol's code, its length, and the length of its whole record.
  // Three tables rather than one of three fields: three loads cost less
  // than taking the fields apart.
  uint32_t code[NSYMBOLS];
  uint8_t len[NSYMBOLS], total[NSYMBOLS];
  for (int32_t s = 0; s < NSYMBOLS; s++) {
    code[s] = uint32_t(e.code[s]);
    len[s] = uint8_t(e.len[s]);
    total[s] = uint8_t(e.len[s] + lonclass(s) + latclass(s));
  }

  // A record of at most 56 bits (nearly all of them) is one field: the code
  // with the differences' bits behind it. A wider one is two, the code and
  // then the bits of both differences (at most 52). Records go in batches
  // that the buffer has room for (RECORDBYTES each), so that no record
  // tests for room.
  const uint8_t* const from = static_cast<const uint8_t*>(points);
  bitrun r = beginbitrun(w);
  for (int32_t i = 0; i < n;) {
    makeroom(w, r, RECORDBYTES);
    if (__builtin_expect(w.overflowed, 0)) break; // a caller's buffer too small: the bytes are lost anyway
    const int32_t end = i + int32_t(std::min<ptrdiff_t>(n - i, bitroom(w, r) / RECORDBYTES));
    for (; i < end; i++) {
      packedpoint p;
      memcpy(&p, from + size_t(i) * sizeof p, sizeof p);
      const int32_t s = packedsymbol(p), l = len[s], t = total[s];
      const uint64_t diffs = p >> PACKSYMBOLBITS;
      if (__builtin_expect(t <= 56, 1)) {
        putroombits(r, code[s] | diffs << l, t);
      } else {
        putroombits(r, code[s], l);
        putroombits(r, diffs, t - l);
      }
    }
  }
  endbitrun(w, r);
  flushbits(w);
}
