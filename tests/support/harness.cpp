/*
 * Gives tests the global stores that the tool's code works on, and reads results back out of them
 * as plain vectors. A storescope allocates the stores and clears the run's counters and limits,
 * and its destructor frees them. Loading and writing of KAVEL files run inside such a scope, while
 * kavelrecords decodes a file's bytes without storing any points.
 */
#include "support/harness.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/stores.h"
#include "fixtures/storestrings.h"
#include "readers/kavelreader.h"
#include "readers/kavelstream.h"
#include "readers/records.h"
#include "shaping/unitvectors.h"
#include "writer/encoder.h"

storescope::storescope() {
  EXPECT_EQ(ll, nullptr) << "a storescope inside another one";
  const char* which = "";
  EXPECT_TRUE(allocstores(&which)) << which;
  numfiles = 0;
  numout = 0;
  pnum = 0;
  tolerance = 0;
  maxdist2 = 0;
}

storescope::~storescope() { freestores(); }

strings storedstrings(int32_t from) {
  strings out;
  for (int32_t i = from; i < numout; i++) {
    // Without the second test, back() would be called on an empty vector when from lies inside a
    // string.
    if (startbit(i) || out.empty()) out.emplace_back();
    out.back().push_back({ll[i].lon, ll[i].lat});
  }
  return out;
}

strings kavelstrings(const std::string& path, int32_t* units) {
  // Made only when the caller has no stores. Declared first, it is destroyed last, after the
  // rollback below has used them.
  std::optional<storescope> own;
  if (!ll) own.emplace();
  const double savedtol = tolerance, savedmax = maxdist2, savedunits = lonunits, savedrad = radperunit;
  tolerance = 0;
  maxdist2 = 0;
  const int32_t start = numout;
  msgcapture quiet;
  const bool ok = loadkavel(path.c_str());
  quiet.end();
  // Has to be read before lonunits gets its saved value back.
  if (units) *units = ok ? int32_t(lonunits) : 0;
  strings out = storedstrings(start);
  rollback(start);
  tolerance = savedtol;
  maxdist2 = savedmax;
  lonunits = savedunits;
  radperunit = savedrad;
  return out;
}

std::vector<kavelrecord> kavelrecords(const std::string& path, bool* ok, int64_t* bits, int32_t* longest) {
  std::vector<kavelrecord> out;
  if (ok) *ok = false;
  const bytes file = readbytes(path);
  auto b = std::make_unique<bitreader>();
  auto t = std::make_unique<decodetables>();
  bitsource(*b, file.data(), file.size());
  kavelheader h;
  if (kavelstart(*b, *t, int64_t(file.size()), h) == STARTED) {
    if (longest) *longest = t->maxlen;
    bool good = true;
    int32_t pos = b->pos;
    heldbits held;
    for (int32_t i = 0; i < h.count && good; i++) {
      const pointrecord r = recordat(*b, *t, pos, held);
      // The limit is checked after decoding, so a record that runs past the end is dropped and
      // ends the loop; those before it stay in out.
      good = r.symbol >= 0 && bitsconsumed(*b, pos) <= b->limit;
      if (good) out.push_back({r.symbol, r.dlon, r.dlat});
    }
    if (ok) *ok = good;
    if (bits) *bits = bitsconsumed(*b, pos);
  }
  return out;
}

void writestrings(const std::string& path, const strings& ss, int32_t units) {
  storescope s;
  storestrings(ss);
  writekavel(path.c_str(), units);
}

double chord2(pt a, pt b) {
  // The global radperunit keeps this value afterwards, and the first two unit vectors are
  // overwritten.
  radperunit = TWOPI / 1296000;
  const int32_t lon[] = {a.lon, b.lon}, lat[] = {a.lat, b.lat};
  unitvectors(lon, lat, 2);
  const double x = pvx[1] - pvx[0], y = pvy[1] - pvy[0], z = pvz[1] - pvz[0];
  return z * z + y * y + x * x;
}

std::vector<pt> pts(std::initializer_list<std::pair<int32_t, int32_t>> list) {
  std::vector<pt> v;
  for (auto [a, b] : list) v.push_back({a, b});
  return v;
}
