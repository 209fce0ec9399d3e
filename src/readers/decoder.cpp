#include "readers/decoder.h"

#include "writer/codeorder.h"

bool makedecoder(decodetables& t, const int32_t* len, int32_t count) {
  for (auto& e : t.lookup) e = NOCODE;
  t.used = 0;
  t.maxlen = 0;
  if (count > NSYMBOLS) count = NSYMBOLS;

  int16_t order[NSYMBOLS];
  const int32_t n = codeorder({len, size_t(count)}, order);
  if (n < 0) return false; // a length above 25 (or below 0)
  t.used = n;
  if (n == 0) return true;
  t.maxlen = len[order[n - 1]];

  // Codes in canonical order: an interval of 2^(maxlen - L) for each, and
  // for the short ones their 2^(11 - L) lookup entries, filled in canonical
  // order of their 11-bit prefixes (most significant bit first) and stored
  // under the bit-reversed index that an 11-bit peek yields.
  int64_t acc = 0;
  int32_t fill = 0, firstlong = 0;
  for (int32_t k = 0; k < n; k++) {
    const int32_t l = len[order[k]];
    t.entry[k] = codeentry(order[k], l);
    acc += int64_t(1) << (t.maxlen - l);
    if (acc > (int64_t(1) << t.maxlen)) return false; // over-full
    t.bound[k] = int32_t(acc);
    if (l <= LOOKUPBITS) {
      firstlong = k + 1;
      const int32_t end = fill + (1 << (LOOKUPBITS - l));
      for (; fill < end && fill < (1 << LOOKUPBITS); fill++) t.lookup[reversebits(uint32_t(fill), LOOKUPBITS)] = lookupentry(t.entry[k]);
    }
  }
  // Every 11-bit prefix that no short code covers begins inside the
  // interval of some long code: its entry names the first such code, where
  // the search for a long code can start.
  if (t.maxlen > LOOKUPBITS) {
    int32_t k = firstlong;
    for (int32_t p = fill; p < (1 << LOOKUPBITS); p++) {
      const int64_t from = int64_t(p) << (t.maxlen - LOOKUPBITS);
      while (k < n && t.bound[k] <= from) k++;
      if (k < n) t.lookup[reversebits(uint32_t(p), LOOKUPBITS)] = longfrom(k);
    }
  }
  if (n == 1) return t.maxlen == 1;
  return acc == (int64_t(1) << t.maxlen);
}

int32_t longcode(const decodetables& t, uint32_t bits, int32_t first) {
  // The bits as a number with the first bit most significant; the code is
  // the first one from `first` on whose interval ends above it: the codes
  // before `first` end at or below the start of the bits' 11-bit prefix.
  // The bits after the code add less than its interval's width.
  const int64_t v = reversebits(bits, t.maxlen);
  int32_t i = first;
  while (i < t.used && v >= t.bound[i]) i++;
  return i == t.used ? NOCODE : t.entry[i];
}

int32_t getcode(bitreader& b, const decodetables& t) {
  int32_t e = t.lookup[peekbits(b, LOOKUPBITS)];
  if (e < 0) e = longcode(t, peekbits(b, t.maxlen), longfirst(e));
  if (e != NOCODE) skipbits(b, entrylength(e));
  return e;
}
