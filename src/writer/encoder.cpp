#include "writer/encoder.h"

#include <cmath>
#include <cstring>

#include "common/messages.h"
#include "common/nearest.h"
#include "common/outfile.h"
#include "common/stores.h"
#include "writer/bitwriter.h"
#include "writer/huffman.h"
#include "writer/kavelformat.h"

[[noreturn]] static void outofrange(int32_t file) {
  say("ERROR: point out of range in %s\n", filenames[file].c_str());
  endrun(EXIT_FAILED);
}

// Rounds a scaled coordinate to the nearest integer, ties to even.
static inline int32_t quantise(int32_t v, double scale, int32_t file) {
  const int64_t r = nearestint(double(v) * scale);
  if (!fitsint32(r)) outofrange(file);
  return int32_t(r);
}

// Codes every stored point in order and calls visit(symbol, dlon, dlat,
// lon class, lat class) for each coded one. Both passes go through here, so they form identical
// symbols. A point is quantised with the scale of the last file whose first
// record is not after it (files that stored nothing are passed over), and
// described by its differences from the point before it (from (0, 0) for
// the first); the longitude difference is wrapped once each way into about
// half a turn. A point whose differences are both 0 is dropped, start bit
// and all: the points after it continue the string before it.
template <bool unitscale, class Visit>
static inline int32_t codefile(int32_t k, int32_t end, double scale, int32_t file, int32_t units, int32_t& prevlon,
                               int32_t& prevlat, Visit& visit) {
  const int32_t half = units >> 1;
  const llrec* const rec = ll;
  const uint8_t* const starts = polineto;
  int32_t plon = prevlon, plat = prevlat;
  for (; k < end; k++) {
    // A scale of exactly 1 leaves every coordinate as it is: v * 1 is v and
    // rounds to itself.
    const int32_t lon = unitscale ? rec[k].lon : quantise(rec[k].lon, scale, file);
    const int32_t lat = unitscale ? rec[k].lat : quantise(rec[k].lat, scale, file);
    int32_t dlon = wrapsub(lon, plon);
    if (dlon < -half) dlon = wrapadd(dlon, units);
    if (dlon >= half) dlon = wrapsub(dlon, units);
    const int32_t dlat = wrapsub(lat, plat);
    plon = lon;
    plat = lat;
    if (dlon == 0 && dlat == 0) continue;
    const int32_t clon = sizeclass(dlon), clat = sizeclass(dlat);
    if (clon > MAXCLASS || clat > MAXCLASS) outofrange(file);
    const int32_t start = (starts[k >> 3] >> (k & 7)) & 1;
    visit(clat * TABLEROW + clon + start * STARTSYMBOL, dlon, dlat, clon, clat);
  }
  prevlon = plon;
  prevlat = plat;
  return k;
}

template <class Visit>
static void codepoints(int32_t units, Visit&& visit) {
  int32_t prevlon = 0, prevlat = 0;
  int32_t file = 0;
  for (int32_t k = 0; k < numout;) {
    while (file + 1 < numfiles && filestart[file + 1] <= k) file++;
    const int32_t end = file + 1 < numfiles && filestart[file + 1] < numout ? filestart[file + 1] : numout;
    const double scale = filescale[file];
    if (scale == 1) k = codefile<true>(k, end, scale, file, units, prevlon, prevlat, visit);
    else k = codefile<false>(k, end, scale, file, units, prevlon, prevlat, visit);
  }
}

// The field of a difference of class c: its c - 1 extra bits followed by
// its sign bit make one field of c bits with the sign on top (no bits at all
// for class 0). No branch on the sign or on the class.
static inline uint64_t difffield(int32_t d, int32_t c) {
  const uint32_t top = uint32_t((uint64_t(1) << c) >> 1); // 2^(c-1), 0 for class 0
  const uint32_t sign = 0u - (uint32_t(d) >> 31);
  return (magnitude(d) - top) | (top & sign);
}

// Columns and rows of the table of symbols base .. base + 1023: large
// enough for every counted symbol, 0 by 0 when none is.
static void tabledims(int32_t base, int32_t& cols, int32_t& rows) {
  cols = rows = 0;
  for (int32_t s = base; s < base + STARTSYMBOL; s++) {
    if (huffcount[s] == 0) continue;
    if (lonclass(s) + 1 > cols) cols = lonclass(s) + 1;
    if (latclass(s) + 1 > rows) rows = latclass(s) + 1;
  }
}

static void printtable(int32_t base, int32_t cols, int32_t rows) {
  for (int32_t r = 0; r < rows; r++) {
    for (int32_t c = 0; c < cols; c++) say("%2ld ", long(hufflen[base + r * TABLEROW + c]));
    say("\n");
  }
}

static void puttable(int32_t base, int32_t cols, int32_t rows) {
  for (int32_t r = 0; r < rows; r++)
    for (int32_t c = 0; c < cols; c++) putbits(uint32_t(hufflen[base + r * TABLEROW + c]), LENBITS);
}

static outfile* sinkfile;
static void tooutfile(const uint8_t* bytes, int32_t n) { outwrite(*sinkfile, bytes, size_t(n)); }

static void putint32(int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; i++) putbyte(uint8_t(u >> (8 * i)));
}

kavelcounts writekavel(const char* name, int32_t units) {
  // Statistics pass.
  memset(huffcount, 0, sizeof huffcount);
  kavelcounts n{0, 0};
  codepoints(units, [&](int32_t s, int32_t, int32_t, int32_t, int32_t) {
    huffcount[s]++;
    n.numpoints++;
    if (s >= STARTSYMBOL) n.numstrings++;
  });
  int32_t ccols, crows, scols, srows;
  tabledims(0, ccols, crows);
  tabledims(STARTSYMBOL, scols, srows);
  makehuffman(huffcount, NSYMBOLS, huffcode, hufflen);

  say("\rHuffman bit lengths:\n");
  printtable(0, ccols, crows);
  say("\n");
  printtable(STARTSYMBOL, scols, srows);
  for (int32_t s = 0; s < NSYMBOLS; s++)
    if (hufflen[s] > MAXCODELEN) {
      say("Huffman bit count out of range! (>25) \n");
      endrun(EXIT_FAILED);
    }

  outfile out;
  if (!outopen(out, name)) {
    saycantwrite(name);
    endrun(EXIT_FAILED);
  }
  sinkfile = &out;
  startbits(tooutfile);
  putint32(units);
  putint32(n.numpoints);
  putbits(uint32_t(ccols), DIMBITS);
  putbits(uint32_t(crows), DIMBITS);
  putbits(uint32_t(scols), DIMBITS);
  putbits(uint32_t(srows), DIMBITS);
  puttable(0, ccols, crows);
  puttable(STARTSYMBOL, scols, srows);

  // Emission pass.
  bitrun w = beginbitrun();
  codepoints(units, [&w](int32_t s, int32_t dlon, int32_t dlat, int32_t clon, int32_t clat) {
    // The code (at most 25 bits) and the longitude's field (at most 26) go
    // in as one field, then the latitude's.
    const int32_t len = hufflen[s];
    putrunbits(w, uint64_t(uint32_t(huffcode[s])) | difffield(dlon, clon) << len, len + clon);
    putrunbits(w, difffield(dlat, clat), clat);
  });
  endbitrun(w);
  flushbits();
  sinkfile = nullptr;
  if (!outcommit(out)) {
    saycantwrite(name);
    endrun(EXIT_FAILED);
  }
  return n;
}
