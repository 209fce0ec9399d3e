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

// Codes the stored points k .. end-1 of one file, packing each coded point
// into ll[out] and counting its symbol; returns the new out. A scale of
// exactly 1 leaves every coordinate as it is: v * 1 is v and rounds to
// itself.
template <bool unitscale>
static int32_t codefile(pointcoder& pc, int32_t* count, int32_t k, int32_t end, double scale, int32_t file,
                        int32_t out) {
  llrec* const rec = ll;
  const uint8_t* const starts = polineto;
  pointcoder c = pc;
  // The start bits of the byte that holds k's, from k's on.
  uint32_t bits = k < end ? uint32_t(starts[k >> 3]) >> (k & 7) : 0;
  for (; k < end; k++, bits >>= 1) {
    if ((k & 7) == 0) bits = starts[k >> 3];
    const llrec p = rec[k];
    const int32_t lon = unitscale ? p.lon : quantise(p.lon, scale, file);
    const int32_t lat = unitscale ? p.lat : quantise(p.lat, scale, file);
    packedpoint packed;
    const pointcoding how = codepoint(c, lon, lat, bits & 1u, packed);
    if (how == DROPPED) continue;
    if (how == TOOWIDE) outofrange(file);
    memcpy(&rec[out++], &packed, sizeof packed);
    count[packedsymbol(packed)]++;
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
