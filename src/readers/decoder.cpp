#include "readers/decoder.h"

#include "writer/codeorder.h"
#include "writer/huffman.h"

int16_t hufforder[NSYMBOLS];
int32_t huffbound[NSYMBOLS];
int16_t hufftab[1 << LOOKUPBITS];
int32_t huffpeek[1 << LOOKUPBITS];
int32_t huffmaxlen = 0;
int32_t hufffirstlong = 0;
int32_t huffused = 0;
static const int32_t* decodelen = hufflen; // the lengths the tables were built from

// The low n bits of v (1 <= n <= 32) in reverse order.
static inline uint32_t reversebits(uint32_t v, int32_t n) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  return v >> (32 - n);
}

bool makedecoder(const int32_t* len, int32_t count) {
  for (auto& t : hufftab) t = -1;
  for (auto& t : huffpeek) t = -1;
  decodelen = len;
  huffused = 0;
  huffmaxlen = 0;
  hufffirstlong = 0;
  if (count > NSYMBOLS) count = NSYMBOLS;
  for (int32_t s = 0; s < count; s++)
    if (len[s] < 0 || len[s] > MAXCODELEN) return false;

  const int32_t n = codeorder({len, size_t(count)}, hufforder);
  huffused = n;
  if (n == 0) return true;
  huffmaxlen = len[hufforder[n - 1]];

  // Codes in canonical order: an interval of 2^(maxlen - L) for each, and
  // for the short ones their 2^(11 - L) table entries, filled in canonical
  // order of their 11-bit prefixes (most significant bit first) and stored
  // under the bit-reversed index that an 11-bit peek yields.
  int64_t acc = 0;
  int32_t fill = 0, j = 0;
  for (int32_t k = 0; k < n; k++) {
    const int32_t l = len[hufforder[k]];
    acc += int64_t(1) << (huffmaxlen - l);
    if (acc > (int64_t(1) << huffmaxlen)) return false; // over-full
    huffbound[k] = int32_t(acc);
    if (l <= LOOKUPBITS) {
      hufffirstlong = k + 1;
      fill += 1 << (LOOKUPBITS - l);
      for (; j < fill && j < (1 << LOOKUPBITS); j++) {
        const uint32_t p = reversebits(uint32_t(j), LOOKUPBITS);
        hufftab[p] = hufforder[k];
        const int32_t sym = hufforder[k];
        huffpeek[p] = sym | l << 16 | (l + lonclass(sym) + latclass(sym)) << 24;
      }
    }
  }
  // Every 11-bit prefix that no short code covers begins inside the
  // interval of some long code: its huffpeek entry names the first such code
  // (as -2 - its index), where the search for a long code can start.
  if (huffmaxlen > LOOKUPBITS) {
    int32_t k = hufffirstlong;
    for (int32_t p = fill; p < (1 << LOOKUPBITS); p++) {
      const int64_t from = int64_t(p) << (huffmaxlen - LOOKUPBITS);
      while (k < n && huffbound[k] <= from) k++;
      if (k < n) huffpeek[reversebits(uint32_t(p), LOOKUPBITS)] = -2 - k;
    }
  }
  if (n == 1) return huffmaxlen == 1;
  return acc == (int64_t(1) << huffmaxlen);
}

int32_t longcode(uint32_t bits, int32_t first) {
  // The bits as a number with the first bit most significant; the code is
  // the first one from `first` on whose interval ends above it, as the walk
  // from the first long code finds it: the codes before `first` end at or
  // below the start of the bits' 11-bit prefix. The bits after the code add
  // less than its interval's width.
  const int64_t v = reversebits(bits, huffmaxlen);
  int32_t i = first;
  while (i < huffused && v >= huffbound[i]) i++;
  if (i == huffused) return -1;
  const int32_t s = hufforder[i], l = decodelen[s];
  return s | l << 16 | (l + lonclass(s) + latclass(s)) << 24;
}

int32_t getsymbol() {
  const uint32_t p = peekbits(LOOKUPBITS);
  int32_t s = hufftab[p];
  if (s < 0) {
    if (huffpeek[p] == -1) return -1;
    const int32_t t = longcode(peekbits(huffmaxlen), -2 - huffpeek[p]);
    if (t < 0) return -1;
    s = t & 0xFFFF;
  }
  skipbits(decodelen[s]);
  return s;
}
