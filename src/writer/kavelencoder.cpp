#include "writer/kavelencoder.h"

#include <cstring>

#include "writer/huffman.h"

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
  uint64_t sym[NSYMBOLS];
  for (int32_t s = 0; s < NSYMBOLS; s++)
    sym[s] = uint64_t(uint32_t(e.code[s])) | uint64_t(e.len[s]) << 32 |
             uint64_t(e.len[s] + lonclass(s) + latclass(s)) << 40;

  // A record of at most 56 bits (nearly all of them) is one field: the code
  // with the differences' bits behind it. A wider one is two, the code and
  // then the bits of both differences (at most 52).
  bitrun r = beginbitrun(w);
  for (int32_t i = 0; i < n; i++) {
    packedpoint p;
    memcpy(&p, static_cast<const uint8_t*>(points) + size_t(i) * sizeof p, sizeof p);
    const uint64_t c = sym[packedsymbol(p)];
    const int32_t len = int32_t(c >> 32) & 0xFF, total = int32_t(c >> 40);
    const uint64_t diffs = p >> PACKSYMBOLBITS;
    if (__builtin_expect(total <= 56, 1)) {
      putrunbits(w, r, uint32_t(c) | diffs << len, total);
    } else {
      putrunbits(w, r, uint32_t(c), len);
      putrunbits(w, r, diffs, total - len);
    }
  }
  endbitrun(w, r);
  flushbits(w);
}
