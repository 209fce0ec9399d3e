#include "readers/decoder.h"

#include "writer/codeorder.h"
#include "writer/huffman.h"

int16_t hufforder[NSYMBOLS];
int32_t huffbound[NSYMBOLS];
int16_t hufftab[1 << LOOKUPBITS];
int32_t huffmaxlen = 0;
int32_t hufffirstlong = 0;
int32_t huffused = 0;
static const int32_t* decodelen = hufflen; // the lengths the tables were built from

// The low n bits of v in reverse order.
static inline uint32_t reversebits(uint32_t v, int32_t n) {
  uint32_t r = 0;
  for (int32_t b = 0; b < n; b++) r |= ((v >> b) & 1u) << (n - 1 - b);
  return r;
}

bool makedecoder(const int32_t* len, int32_t count) {
  for (auto& t : hufftab) t = -1;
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
      for (; j < fill && j < (1 << LOOKUPBITS); j++) hufftab[reversebits(uint32_t(j), LOOKUPBITS)] = hufforder[k];
    }
  }
  if (n == 1) return huffmaxlen == 1;
  return acc == (int64_t(1) << huffmaxlen);
}

int32_t getsymbol() {
  int32_t s = hufftab[peekbits(LOOKUPBITS)];
  if (s < 0) {
    // A code longer than 11 bits: find its interval, starting at the first
    // long code. The bits after the code add less than its interval's width.
    if (hufffirstlong >= huffused) return -1;
    const uint32_t v = reversebits(peekbits(huffmaxlen), huffmaxlen);
    int32_t i = hufffirstlong;
    while (i < huffused && int64_t(v) >= huffbound[i]) i++;
    if (i == huffused) return -1;
    s = hufforder[i];
  }
  skipbits(decodelen[s]);
  return s;
}
