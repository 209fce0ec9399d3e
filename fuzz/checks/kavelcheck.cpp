// The KAVEL reader against a decoder that takes the stream one bit at a
// time and finds codes by their canonical values, without lookup tables.
//
// As for CBD files, each input is read at tolerance 0 (exact points), again
// after other files (same result), and with shaping (same outcome, same
// strings and string ends).

#include <algorithm>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "fuzzcheck.h"
#include "fuzzenv.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"

namespace {

const char* const NAME = "fuzz.dat";

struct bitstream {
  const uint8_t* d;
  int64_t nbits;
  int64_t pos = 0;
  // Bits past the end read as 0; pos still counts them.
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++, pos++)
      if (pos < nbits && (d[pos >> 3] >> (pos & 7)) & 1) v |= 1u << i;
    return v;
  }
};

// What the reader adds to its line for a file it turns down whose first
// bytes show a form that quarlen-import reads: the Shapefile's file code,
// the SQLite header of a GeoPackage, FlatGeobuf's magic, or a JSON object
// that names a type (TopoJSON when it names a Topology), in the first 4096
// bytes.
std::string importhint(const uint8_t* data, size_t size) {
  const std::string b(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
  const char* form = nullptr;
  if (b.starts_with(std::string("\x00\x00\x27\x0a", 4))) form = "a Shapefile";
  else if (b.starts_with(std::string("SQLite format 3\0", 16))) form = "a GeoPackage";
  else if (b.starts_with("fgb\x03")) form = "FlatGeobuf";
  else {
    const size_t i = b.find_first_not_of(" \t\r\n");
    if (i != std::string::npos && b[i] == '{') {
      if (b.find("\"Topology\"", i) != std::string::npos) form = "TopoJSON";
      else if (b.find("\"type\"", i) != std::string::npos) form = "GeoJSON";
    }
  }
  return form ? std::string(" (it looks like ") + form + ": quarlen-import converts it to CBD)" : "";
}

} // namespace

readerexpect kavelmodel(const uint8_t* data, size_t size, int64_t claimed) {
  readerexpect e;
  const std::string why = "is not a valid KAVEL file" + importhint(data, size);
  auto invalid = [&] { return rejected(e, NAME, why.c_str()); };
  auto full = [&] { return storefull(e); };
  if (size < 8) return invalid();
  auto le32 = [&](size_t o) {
    return int32_t(uint32_t(data[o]) | uint32_t(data[o + 1]) << 8 | uint32_t(data[o + 2]) << 16 | uint32_t(data[o + 3]) << 24);
  };
  const int32_t units = le32(0), count = le32(4);
  if (units <= 0 || units >= (1 << 25)) return invalid();
  e.said = unitsline(units);
  e.units = units;
  bitstream b{data + 8, int64_t(size - 8) * 8};
  // Every point takes a bit of the file the reader was told of; the bits
  // themselves must be there.
  if (count < 0 || count > (claimed - 8) * 8) return invalid();
  int32_t dims[4];
  for (int32_t& d : dims) {
    d = int32_t(b.get(5));
    if (d > 27) return invalid();
  }
  int32_t len[2048] = {};
  for (int t = 0; t < 2; t++)
    for (int r = 0; r < dims[2 * t + 1]; r++)
      for (int c = 0; c < dims[2 * t]; c++) len[t * 1024 + r * 32 + c] = int32_t(b.get(5));
  if (b.pos > b.nbits) return invalid();

  // Code order: ascending symbols, then the exchange ordering by length.
  std::vector<int32_t> order;
  for (int32_t s = 0; s < 2048; s++) {
    if (len[s] > 25) return invalid();
    if (len[s]) order.push_back(s);
  }
  const size_t n = order.size();
  for (size_t j = 1; j < n; j++)
    for (size_t k = 0; k < j; k++)
      if (len[order[j]] < len[order[k]]) std::swap(order[j], order[k]);
  // Canonical values, first stream bit most significant: the codes of each
  // length are consecutive numbers, starting where the shorter ones end.
  int32_t maxlen = n ? len[order[n - 1]] : 0;
  uint64_t firstval[26] = {}, count_[26] = {}, firstidx[26] = {};
  uint64_t next = 0; // next code value at the current length
  int32_t cur = 0;
  for (size_t k = 0; k < n; k++) {
    const int32_t l = len[order[k]];
    next <<= (l - cur);
    cur = l;
    if (count_[l] == 0) {
      firstval[l] = next;
      firstidx[l] = k;
    }
    count_[l]++;
    next++;
    if (next > (uint64_t(1) << l)) return invalid(); // over-full
  }
  const bool complete = n == 0 || next == (uint64_t(1) << maxlen) || (n == 1 && maxlen == 1);
  if (!complete) return invalid();

  auto diff = [&](int32_t c) -> int32_t {
    if (c == 0) return 0;
    uint32_t m = 1;
    if (c >= 2) m = b.get(c - 1) + (1u << (c - 1));
    return b.get(1) ? int32_t(0u - m) : int32_t(m);
  };
  emitmodel m(1);
  const int32_t half = units >> 1;
  int32_t x = 0, y = 0;
  for (int32_t i = 0; i < count; i++) {
    int32_t s = -1;
    uint64_t v = 0;
    for (int32_t l = 1; l <= maxlen && s < 0; l++) {
      v = v << 1 | b.get(1);
      if (count_[l] && v >= firstval[l] && v - firstval[l] < count_[l]) s = order[firstidx[l] + (v - firstval[l])];
    }
    if (s < 0) return invalid();
    const int32_t dlon = diff(s & 31), dlat = diff((s >> 5) & 31);
    if (b.pos > b.nbits) return invalid();
    if ((s & 1024) && i > 0) m.flush();
    x = int32_t(uint32_t(x) + uint32_t(dlon));
    if (x < -half) x = int32_t(uint32_t(x) + uint32_t(units));
    if (x >= half) x = int32_t(uint32_t(x) - uint32_t(units));
    y = int32_t(uint32_t(y) + uint32_t(dlat));
    m.add({x, y});
    if (m.full) return full();
  }
  m.flush();
  if (m.full) return full();
  e.what = outcome::read;
  e.points = std::move(m.out);
  return e;
}

namespace {

void readothers() {
  static const std::vector<uint8_t> kavel = kavelbytes(
      {{{-1000, 7}, {5000, 9}, {5000, 4000}}, {{1 << 20, 1 << 21}}, {{-(1 << 22), 3}, {0, 0}}}, 1 << 24);
  static const std::vector<uint8_t> cbd = cbdbytes({{{1, 1}, {2, 2}}}, {.alllong = true});
  readgoodfiles(cbd, kavel, true);
}

} // namespace

checkresult checkkavel(const uint8_t* data, size_t size) {
  fuzzfolder();
  return checkreader(readkavel, NAME, data, size, kavelmodel, readothers);
}
