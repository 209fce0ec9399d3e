/*
 * Makes KAVEL files and point strings for tests: fixed bytes, files put together bit by bit,
 * random walks, damaged copies and lines with chosen step frequencies. The bit-built files go
 * through a bitwriter that hands its bytes to tobytes, and need startbits first and flushbits
 * last. Random data depends only on the seed and the other arguments, so a failing case can be
 * repeated.
 */
#include "support/kavelfixtures.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>

#include "writer/bitwriter.h"

bytes twopointfile() {
  // The header and the first table bytes, the zero code lengths of the
  // start table, then its last length, the two point records and the
  // final byte.
  static const uint8_t head[] = {0x00, 0x40, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x23, 0xA0, 0x03, 0x40};
  static const uint8_t tail[] = {0x40, 0x48, 0x92, 0x04};
  // The zeros in the middle come from this fill: 50 - 12 - 4 = 34 bytes.
  bytes b(50, 0);
  std::copy(std::begin(head), std::end(head), b.begin());
  std::copy(std::begin(tail), std::end(tail), b.end() - 4);
  return b;
}

void tobytes(void* to, const uint8_t* b, int32_t n) {
  auto& v = *static_cast<bytes*>(to);
  v.insert(v.end(), b, b + n);
}

bytes bitstream(const std::string& bits) {
  bytes out;
  auto w = std::make_unique<bitwriter>();
  startbits(*w, tobytes, &out);
  // Any character but '1' puts a 0 bit, so even a space would add one.
  for (char c : bits) putbits(*w, c == '1', 1);
  flushbits(*w);
  return out;
}

bytes kavelfile(int32_t units, int32_t count, const std::vector<int>& dims, const std::vector<int>& lengths,
                const std::string& records) {
  bytes out;
  auto w = std::make_unique<bitwriter>();
  startbits(*w, tobytes, &out);
  putbits(*w, uint32_t(units), 32);
  putbits(*w, uint32_t(count), 32);
  // Only the low five bits go out: -1 is written as 31 and 32 as 0. Nothing checks that the fields
  // fit together, so invalid files can be built as well.
  for (int d : dims) putbits(*w, uint32_t(d) & 31, 5);
  for (int l : lengths) putbits(*w, uint32_t(l) & 31, 5);
  for (char c : records) putbits(*w, c == '1', 1);
  flushbits(*w);
  return out;
}

strings everyclass(uint32_t seed, int32_t units, int nstrings) {
  std::mt19937 rng(seed);
  const int32_t half = units / 2;
  strings ss;
  // Carried from string to string, so a string's first point is also one step from the last point
  // before it.
  pt at{1, 1};
  for (int s = 0; s < nstrings; s++) {
    std::vector<pt> line;
    const int n = 1 + int(rng() % 50);
    for (int i = 0; i < n; i++) {
      const int clon = int(rng() % 26), clat = int(rng() % 27);
      auto step = [&](int c) -> int32_t {
        if (c == 0) return 0;
        // Class c covers the sizes from 2^(c-1) to 2^c - 1: class 3 gives 4 + (0 to 3), so 4 to 7.
        const int32_t m = int32_t((1u << (c - 1)) + (rng() & ((1u << (c - 1)) - 1)));
        return rng() % 2 ? -m : m;
      };
      int32_t dlon = step(clon), dlat = step(clat);
      if (dlon == 0 && dlat == 0) dlat = 1;
      int64_t lon = int64_t(at.lon) + dlon;
      // The remainder of a negative number is negative, hence the second addition. With 360 units,
      // 190 becomes -170 and -190 becomes 170.
      lon = ((lon + half) % units + units) % units - half;
      // Keep latitudes bounded by stepping back towards the equator.
      if (std::abs(int64_t(at.lat) + dlat) > (1 << 25)) dlat = -dlat;
      const int64_t lat = int64_t(at.lat) + dlat;
      pt p{int32_t(lon), int32_t(lat)};
      // A longitude step of whole turns wraps back to the same place; the nudge keeps neighbouring
      // points distinct.
      if (p == at) p.lat++;
      line.push_back(p);
      at = p;
    }
    ss.push_back(line);
  }
  return ss;
}

std::vector<bytes> damagedfiles(const bytes& good, uint32_t seed, size_t from) {
  std::mt19937 rng(seed);
  std::vector<bytes> damaged;
  for (int i = 0; i < 300; i++) {
    bytes f = good;
    // Flips one bit at or after from, which must be less than the file's size.
    f[from + rng() % (f.size() - from)] ^= uint8_t(1u << (rng() % 8));
    damaged.push_back(f);
  }
  for (int i = 0; i < 300; i++) {
    bytes f(rng() % 200);
    for (auto& b : f) b = uint8_t(rng());
    if (f.size() >= 8 && i % 2) f[3] = 0, f[2] &= 1; // plausible angle units
    damaged.push_back(f);
  }
  return damaged;
}

// Code lengths by symbol, then the symbols by rising length; length 0 leaves a symbol out. Ties
// follow no simple index order: {2, 2, 2, 1} gives 3, then 1, 2, 0.
const std::vector<codeordercase> codeordercases = {
    {{2, 2, 1}, {2, 1, 0}},
    {{3, 1, 3, 2}, {1, 3, 2, 0}},
    {{2, 2, 3, 3, 2}, {0, 1, 4, 3, 2}},
    {{2, 2, 2, 1}, {3, 1, 2, 0}},
    {{0, 4, 0, 4, 1, 0, 4, 2, 3}, {4, 7, 8, 6, 3, 1}},
};

std::vector<int32_t> fibonacci(int symbols) {
  std::vector<int32_t> f;
  int32_t a = 1, b = 1;
  for (int s = 0; s < symbols; s++) {
    f.push_back(a);
    // Runs two terms ahead of the one stored, so int32_t suffices for up to 44 symbols.
    const int32_t c = a + b;
    a = b;
    b = c;
  }
  return f;
}

std::vector<pt> fibonacciline(int symbols) {
  std::vector<pt> line;
  int32_t lon = 0, lat = 0;
  const std::vector<int32_t> f = fibonacci(symbols);
  for (int sym = 0; sym < symbols; sym++) {
    // Symbol 8 gives classes 3 and 1, so steps of 4 and 1, taken f[8] = 34 times.
    const int32_t clon = 1 + sym % 6, clat = sym / 6;
    for (int32_t k = 0; k < f[size_t(sym)]; k++) {
      // Alternating signs make each pair of steps cancel, so the line stays near its start however
      // often a symbol repeats.
      const int32_t sign = k % 2 ? -1 : 1;
      lon += sign * (1 << (clon - 1));
      lat += clat ? sign * (1 << (clat - 1)) : 0;
      line.push_back({lon, lat});
    }
  }
  return line;
}
