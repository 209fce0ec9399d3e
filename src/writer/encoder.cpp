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
//
// On x86-64 the points go eight at a time (one byte of start bits) through
// the vector registers, two points to a register: quantised, differenced
// and wrapped in every lane, and tested for the rare cases (a coordinate
// at the conversion's 0x80000000, a repeated point, a difference that the
// small codes' table does not hold); the others are then only looked up
// and packed, and a point of a rare kind is coded as one at a time codes
// it, from the block's differences.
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

// Codes the stored points k .. end-1 of one file one at a time, packing
// each coded point into ll[out] and counting its symbol; returns the new
// out. A scale of exactly 1 leaves every coordinate as it is: v * 1 is v
// and rounds to itself.
template <bool unitscale>
static int32_t codeeach(pointcoder& c, int32_t* count, int32_t k, int32_t end, double scale, int32_t file,
                        int32_t out) {
  llrec* const rec = ll;
  const uint8_t* const starts = polineto;
  // The start bits of the byte that holds k's, from k's on.
  uint32_t bits = k < end ? uint32_t(starts[k >> 3]) >> (k & 7) : 0;
  for (; k < end; k++, bits >>= 1) {
    if ((k & 7) == 0) bits = starts[k >> 3];
    const quantised q = unitscale ? quantised{rec[k].lon, rec[k].lat} : quantisepoint(rec[k], scale, file);
    packedpoint packed;
    const pointcoding how = codepoint(c, q.lon, q.lat, bits & 1u, packed);
    if (how == DROPPED) continue;
    if (how == TOOWIDE) outofrange(file);
    count[packedsymbol(packed)]++;
    memcpy(&rec[out++], &packed, sizeof packed);
  }
  return out;
}

#if defined(__x86_64__)
// The eight points of one byte of start bits, k .. k + 7, two at a time in
// the vector registers: quantised as quantisepoint does, their differences
// taken and the longitude's brought into half a turn as diffpoint does
// (each step in every lane, a lane that needs none adding 0), written to
// d as longitude and latitude pairs, each plus SMALLDIFF (wrapping: an
// index of the small codes' table where it is one). prev holds the
// position before them in its upper half, and then the last of them.
// Returns two bits for each point, bits 2i and 2i + 1 for point i, both 0
// for the common case and not both 0 for any other: a lane quantised to
// 0x80000000, differences both 0, or one of 2048 or more.
struct blockconsts {
  __m128d scale;
  __m128i below, above, turn; // -half and half - 1 in the longitude lanes, the units; none in the latitude lanes
};
template <bool unitscale>
[[gnu::always_inline]] static inline uint32_t blockdiffs(const llrec* rec, const blockconsts& b, __m128i& prev,
                                                         int32_t* d) {
  uint32_t odd = 0;
  for (int32_t i = 0; i < 8; i += 2) {
    __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + i));
    __m128i bad = _mm_setzero_si128();
    if (!unitscale) {
      const __m128i lo = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(q), b.scale));
      const __m128i hi = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(q, 0x4e)), b.scale));
      q = _mm_unpacklo_epi64(lo, hi);
      bad = _mm_cmpeq_epi32(q, _mm_set1_epi32(INT32_MIN));
    }
    const __m128i before = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(prev), _mm_castsi128_pd(q), 1));
    prev = q;
    __m128i v = _mm_sub_epi32(q, before);
    v = _mm_add_epi32(v, _mm_and_si128(_mm_cmpgt_epi32(b.below, v), b.turn));
    v = _mm_sub_epi32(v, _mm_and_si128(_mm_cmpgt_epi32(v, b.above), b.turn));
    const __m128i biased = _mm_add_epi32(v, _mm_set1_epi32(SMALLDIFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), biased);
    const __m128i zero = _mm_cmpeq_epi32(biased, _mm_set1_epi32(SMALLDIFF));
    bad = _mm_or_si128(bad, _mm_and_si128(zero, _mm_shuffle_epi32(zero, 0xb1)));
    bad = _mm_or_si128(bad, _mm_srli_epi32(biased, SMALLCLASS + 1));
    bad = _mm_cmpeq_epi32(bad, _mm_setzero_si128());
    odd |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(bad)) ^ 15) << (2 * i);
  }
  // The coding reads the differences back one at a time: from memory, not
  // taken out of the registers one by one.
  asm volatile("" ::: "memory");
  return odd;
}
#endif

// Codes the stored points k .. end-1 of one file as codeeach does. On
// x86-64 the whole bytes of start bits among them go eight points at a
// time where blockdiffs takes them, and only their coding is done one
// point at a time, from the differences it leaves.
template <bool unitscale>
static int32_t codefile(pointcoder& pc, int32_t* count, int32_t k, int32_t end, double scale, int32_t file,
                        int32_t out, bool blocks) {
  pointcoder c = pc;
#if defined(__x86_64__)
  const int32_t first = (k + 7) & ~7, last = end & ~7;
  if (blocks && first < last) {
    out = codeeach<unitscale>(c, count, k, first, scale, file, out);
    const int32_t half = c.units >> 1;
    const blockconsts b{_mm_set1_pd(scale), _mm_setr_epi32(-half, INT32_MIN, -half, INT32_MIN),
                        _mm_setr_epi32(half - 1, INT32_MAX, half - 1, INT32_MAX),
                        _mm_setr_epi32(c.units, 0, c.units, 0)};
    llrec* const rec = ll;
    const uint8_t* const starts = polineto;
    __m128i prev = _mm_setr_epi32(0, 0, c.prevlon, c.prevlat);
    alignas(16) int32_t d[16];
    for (k = first; k < last; k += 8) {
      const uint32_t odd = blockdiffs<unitscale>(rec + k, b, prev, d);
      const uint32_t bits = starts[k >> 3];
      if (__builtin_expect(odd == 0, 1)) {
        for (int32_t i = 0; i < 8; i++) {
          const packedpoint packed = codesmall({d[2 * i] - SMALLDIFF, d[2 * i + 1] - SMALLDIFF}, (bits >> i) & 1u);
          count[packedsymbol(packed)]++;
          memcpy(&rec[out++], &packed, sizeof packed);
        }
        continue;
      }
      // A block with a point of another kind: each such point as codeeach
      // takes it, from the differences here, which are its own (a
      // coordinate at 0x80000000 is either -2^31 itself or, as quantisepoint
      // finds again from the record, which no packed point has yet
      // overwritten, out of range).
      for (int32_t i = 0; i < 8; i++) {
        const pointdiff v{wrapsub(d[2 * i], SMALLDIFF), wrapsub(d[2 * i + 1], SMALLDIFF)};
        const uint32_t start = (bits >> i) & 1u;
        packedpoint packed;
        if (__builtin_expect(((odd >> (2 * i)) & 3) == 0, 1)) {
          packed = codesmall(v, start);
        } else {
          if (!unitscale) quantisepoint(rec[k + i], scale, file);
          const pointcoding how = codediffs(v, start, packed);
          if (how == DROPPED) continue;
          if (how == TOOWIDE) outofrange(file);
        }
        count[packedsymbol(packed)]++;
        memcpy(&rec[out++], &packed, sizeof packed);
      }
    }
    c.prevlon = _mm_cvtsi128_si32(_mm_shuffle_epi32(prev, 0xaa));
    c.prevlat = _mm_cvtsi128_si32(_mm_shuffle_epi32(prev, 0xff));
  }
#else
  (void)blocks;
#endif
  out = codeeach<unitscale>(c, count, k, end, scale, file, out);
  pc = c;
  return out;
}

// Codes every stored point in order, each with the scale of the last file
// whose first record is not after it (files that stored nothing are passed
// over), and counts the symbols. Returns the number of coded points.
static int32_t codepoints(kavelencoder& e, int32_t units, bool blocks) {
  pointcoder pc;
  pc.units = units;
  int32_t file = 0, out = 0;
  for (int32_t k = 0; k < numout;) {
    while (file + 1 < numfiles && filestart[file + 1] <= k) file++;
    const int32_t end = file + 1 < numfiles && filestart[file + 1] < numout ? filestart[file + 1] : numout;
    const double scale = filescale[file];
    out = scale == 1 ? codefile<true>(pc, e.count, k, end, scale, file, out, blocks)
                     : codefile<false>(pc, e.count, k, end, scale, file, out, blocks);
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

kavelcounts writekavelwith(const char* name, int32_t units, writeway way) {
  kavelencoder& e = toolencoder;
  e = kavelencoder{};
  const int32_t points = codepoints(e, units, way.blocks);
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
