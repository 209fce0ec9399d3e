// The tool's writer: every point of the store to the output's units, coded
// with the format's one encoder (kavelencoder.h) into the output file.
//
// The store ll is consumed on the way: each point is quantised with its
// file's scale and coded once, in order, and its packed point is written
// over the store's own records, from the front (a point's packed form never
// lands after its record, since dropped points leave no packed form). The
// emission then reads the packed points back. So the coding takes no memory
// and no page of its own beyond the store, which the driver releases right
// after. Then the code is built from the counts, its tables printed, and a
// code too long for the format ends the run before any output file exists.
#include "writer/encoder.h"

#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/messages.h"
#include "common/nearest.h"
#include "common/outfile.h"
#include "common/stores.h"
#include "writer/kavelencoder.h"

static_assert(sizeof(llrec) == sizeof(packedpoint), "packed points take the place of the records they come from");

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

// Both coordinates of a stored point, quantised. On x86-64 both go through
// one packed conversion, which rounds as the single one does (to nearest,
// ties to even, in the same rounding mode) and gives 0x80000000 for a
// result beyond 32 bits: a lane that holds it (out of range, or exactly
// -2^31) is taken again one coordinate at a time, which tells the two
// apart.
struct quantised {
  int32_t lon, lat;
};
static inline quantised quantisepoint(llrec p, double scale, int32_t file) {
#if defined(__x86_64__)
  uint64_t raw;
  memcpy(&raw, &p, sizeof raw);
  const __m128i q = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_cvtsi64_si128(int64_t(raw))), _mm_set1_pd(scale)));
  if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(q, _mm_set1_epi32(INT32_MIN)))) & 3) == 0, 1)) {
    const uint64_t both = uint64_t(_mm_cvtsi128_si64(q));
    return {int32_t(uint32_t(both)), int32_t(uint32_t(both >> 32))};
  }
#endif
  return {quantise(p.lon, scale, file), quantise(p.lat, scale, file)};
}

// A point whose differences are not both small: out of line, with the
// outcome the format cannot hold ending the run.
[[gnu::noinline]] static packedpoint widepoint(int32_t dlon, int32_t dlat, uint32_t start, int32_t file) {
  packedpoint p = 0;
  if (codewide(dlon, dlat, start, p) == TOOWIDE) outofrange(file);
  return p;
}

// Codes the stored points k .. end-1 of one file, packing each coded point
// into ll[out] and counting its symbol; returns the new out. A scale of
// exactly 1 leaves every coordinate as it is: v * 1 is v and rounds to
// itself.
template <bool unitscale>
static int32_t codefile(pointcoder& pc, int32_t* count, int32_t k, int32_t end, double scale,
                        int32_t file, int32_t out) {
  llrec* const rec = ll;
  const uint8_t* const starts = polineto;
  pointcoder c = pc;
  // The start bits of the byte that holds k's, from k's on.
  uint32_t bits = k < end ? uint32_t(starts[k >> 3]) >> (k & 7) : 0;
  for (; k < end; k++, bits >>= 1) {
    if ((k & 7) == 0) bits = starts[k >> 3];
    const quantised q = unitscale ? quantised{rec[k].lon, rec[k].lat} : quantisepoint(rec[k], scale, file);
    const pointdiff d = diffpoint(c, q.lon, q.lat);
    c.prevlon = q.lon;
    c.prevlat = q.lat;
    if ((d.dlon | d.dlat) == 0) continue; // dropped
    const uint32_t start = bits & 1u;
    const packedpoint packed = __builtin_expect(smalldiffs(d), 1) ? codesmall(d, start) : widepoint(d.dlon, d.dlat, start, file);
    count[packedsymbol(packed)]++;
    memcpy(&rec[out++], &packed, sizeof packed);
  }
  pc = c;
  return out;
}

// Codes every stored point in order, each with the scale of the last file
// whose first record is not after it (files that stored nothing are passed
// over), and counts the symbols. Returns the number of coded points.
static int32_t codepoints(kavelencoder& e, int32_t units) {
  pointcoder pc;
  pc.units = units;
  int32_t file = 0, out = 0;
  for (int32_t k = 0; k < numout;) {
    while (file + 1 < numfiles && filestart[file + 1] <= k) file++;
    const int32_t end = file + 1 < numfiles && filestart[file + 1] < numout ? filestart[file + 1] : numout;
    const double scale = filescale[file];
    out = scale == 1 ? codefile<true>(pc, e.count, k, end, scale, file, out)
                     : codefile<false>(pc, e.count, k, end, scale, file, out);
    k = end;
  }
  return out;
}

static void printtable(const kavelencoder& e, int32_t base, int32_t cols, int32_t rows) {
  for (int32_t r = 0; r < rows; r++) {
    for (int32_t c = 0; c < cols; c++) say("%2ld ", long(e.len[base + r * TABLEROW + c]));
    say("\n");
  }
}

// The tool's one encoder and bit writer, kept for the whole run like its
// other fixed tables.
static kavelencoder toolencoder;
static bitwriter toolbits;

kavelcounts writekavel(const char* name, int32_t units) {
  kavelencoder& e = toolencoder;
  e = kavelencoder{};
  const int32_t points = codepoints(e, units);
  const kavelcounts n{points, countstrings(e)};
  buildcode(e);

  say("\rHuffman bit lengths:\n");
  printtable(e, 0, e.dims[0], e.dims[1]);
  say("\n");
  printtable(e, STARTSYMBOL, e.dims[2], e.dims[3]);
  if (!codefits(e)) {
    say("Huffman bit count out of range! (>25) \n");
    endrun(EXIT_FAILED);
  }

  outfile out;
  // "-" is standard output, written straight into.
  if (!(strcmp(name, "-") == 0 ? outopenstdout(out) : outopen(out, name))) {
    saycantwrite(name);
    endrun(EXIT_FAILED);
  }
  startbits(toolbits, outsink, &out);
  writestream(e, toolbits, units, ll, points);
  if (!outcommit(out)) {
    saycantwrite(name);
    endrun(EXIT_FAILED);
  }
  return n;
}
