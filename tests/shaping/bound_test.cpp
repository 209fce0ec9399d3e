// The shortcuts of the simplification against the full computation: the
// bound that reduces a string to its ends without measuring it, and the
// four- and eight-lane scans against the two-lane one. Each must name the
// same kept points, and leave the same unit vectors for them, as the full
// path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "common/stores.h"
#include "readers/cbdreader.h"
#include "shaping/scan.h"
#include "shaping/simplify.h"
#include "shaping/unitvectors.h"
#include "support/harness.h"

namespace {

const simplifyway full{false, scanpath::sse2};
const simplifyway fast{true, scanpath::best};
// The bounds asked of every string, without the quick test of five points
// that turns most strings away first at a small tolerance.
const simplifyway unasked{true, scanpath::best, false};

struct outcome {
  std::vector<int32_t> kept;
  std::vector<double> vectors; // x, y, z of each kept point
  bool operator==(const outcome&) const = default;
};

// The kept points, and the vectors simplify promises for them: none are
// left from an earlier call (every entry is a NaN before it), and a
// string reduced to its ends by the bound may go without its ends' vectors
// only where nothing will measure them (no maxdist, or a segment surely
// shorter than maxdist).
outcome simplified(const int32_t* lon, const int32_t* lat, int32_t n, double tol, simplifyway way) {
  outcome o;
  for (int32_t k = 0; k < n; k++) pvx[k] = pvy[k] = pvz[k] = NAN;
  const int32_t count = simplify(lon, lat, n, tol, way);
  o.kept.assign(keep, keep + count);
  const bool unmeasured = count == 2 && n >= 3 && (!(maxdist2 > 0) || surelyshort(lon, lat, 0, n - 1, radperunit, maxdist2));
  if (simplifyleavesvectors(n, tol) && !unmeasured) {
    for (int32_t k : o.kept) o.vectors.insert(o.vectors.end(), {pvx[k], pvy[k], pvz[k]});
    for (double v : o.vectors) EXPECT_FALSE(std::isnan(v)) << "a kept point without its vector, " << n << " points";
  }
  return o;
}

// Runs the string both ways and expects the same; true when the bound
// reduced it to its ends. The quick test before the bounds must never turn
// away a string that the bounds reduce.
bool sidebyside(const int32_t* lon, const int32_t* lat, int32_t n, double tol, const char* what) {
  bool skipped = false;
  // Without a maxdist, with one the ends may lie within, and with a tiny one.
  for (double maxdist : {0.0, 1e4, 1e-3}) {
    maxdist2 = (maxdist * KMTOUNIT) * (maxdist * KMTOUNIT);
    const outcome a = simplified(lon, lat, n, tol, full);
    int64_t before = boundstrings;
    const outcome b = simplified(lon, lat, n, tol, fast);
    EXPECT_EQ(a, b) << what << ", " << n << " points, tolerance " << tol << ", maxdist " << maxdist;
    skipped = boundstrings > before;
    before = boundstrings;
    EXPECT_EQ(simplified(lon, lat, n, tol, unasked), a) << what << ", " << n << " points, tolerance " << tol;
    EXPECT_EQ(boundstrings > before, skipped) << what << ": the quick test turned away a string the bounds reduce, " << n
                                              << " points, tolerance " << tol;
  }
  maxdist2 = 0;
  return skipped;
}

bool sidebyside(const std::vector<int32_t>& lon, const std::vector<int32_t>& lat, double tol, const char* what) {
  return sidebyside(lon.data(), lat.data(), int32_t(lon.size()), tol, what);
}

// The greatest distance of the string's interior from its first chord, as
// the full computation measures it.
double greatest(const std::vector<int32_t>& lon, const std::vector<int32_t>& lat) {
  const int32_t n = int32_t(lon.size());
  unitvectors(lon.data(), lat.data(), n);
  const double s[3] = {pvx[0], pvy[0], pvz[0]}, e[3] = {pvx[n - 1], pvy[n - 1], pvz[n - 1]};
  const double d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
  const double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double best = -1;
  for (int32_t k = 1; k < n - 1; k++) {
    const double p[3] = {pvx[k], pvy[k], pvz[k]};
    best = std::max(best, chorddist2(p, s, e, d, l2 == 0 ? 0 : 1 / l2));
  }
  return best;
}

// The tolerance whose scaled square is the distance to the last bit, or the
// least one above it when none is (found is false then).
double tieof(double dist, bool* found) {
  double tol = std::sqrt(dist) / KMTOUNIT;
  for (int i = 0; i < 200; i++) {
    const double t = tol * KMTOUNIT;
    if (t * t == dist) {
      *found = true;
      return tol;
    }
    tol = std::nextafter(tol, t * t < dist ? INFINITY : 0);
  }
  while ((tol * KMTOUNIT) * (tol * KMTOUNIT) < dist) tol = std::nextafter(tol, INFINITY);
  *found = (tol * KMTOUNIT) * (tol * KMTOUNIT) == dist;
  return tol;
}

// Strings whose greatest distance is about what the bound says of their
// box: the ends meet, so the chord has no length and the one far point is
// measured straight from the start, or the points lie along one meridian.
struct built {
  const char* what;
  double units;
  std::vector<int32_t> lon, lat;
};
const built builtstrings[] = {
    {"north of a closed start", 1296000, {0, 0, 0}, {0, 500, 0}},
    {"east of a closed start", 1296000, {0, 500, 0}, {0, 0, 0}},
    {"east at 60 degrees north", 1296000, {0, 500, 0}, {216000, 216000, 216000}},
    {"east at 80 degrees south", 1296000, {1000, 1400, 1000}, {-288000, -288000, -288000}},
    {"across the equator", 1296000, {7, 7, 7, 7}, {-40, 0, 90, -40}},
    {"a meridian with a bump", 1296000, {3, 3, 4, 3, 3}, {0, 100, 200, 300, 400}},
    {"coarse units", 360, {10, 11, 10}, {20, 20, 20}},
    {"output units", 65536, {-5, -5, -4, -5}, {100, 103, 101, 100}},
    {"fine units", 1296000.0 * 16, {-100000, -99000, -100000}, {400000, 400000, 400000}},
    {"raw longitudes far apart", 1296000, {-647000, 647000, -647000}, {0, 0, 0}},
    {"repeated points", 1296000, {5, 5, 5, 5, 5}, {9, 9, 9, 9, 9}},
    // Units so fine that one unit's chord is its angle to the last bit: the
    // bound's own slack is gone, and only its margin for the roundings of
    // the angles, sines and cosines stands between it and the distance.
    {"one fine unit north", 1296000.0 * 1024, {0, 0, 0}, {0, 1, 0}},
    {"one fine unit east, far out", 1296000.0 * 1024, {1 << 30, (1 << 30) + 1, 1 << 30}, {-7, -7, -7}},
    {"two fine units, far out", 1296000.0 * 4096, {-(1 << 30), -(1 << 30) + 1, -(1 << 30)}, {1 << 29, (1 << 29) + 1, 1 << 29}},
    {"one finest unit", 1296000.0 * 65536 * 1024, {1000000007, 1000000008, 1000000007}, {3, 3, 3}},
    // Off a chord that the full computation measures: the bound through
    // the plane of longitude and latitude, and the chord's bend from it.
    {"a bump off a short chord", 1296000.0 * 1024, {0, 1000, 2000}, {0, 3, 0}},
    {"a bump off a long chord", 1296000, {0, 20000, 40000}, {0, 3, 0}},
    {"a bump at 70 north", 1296000.0 * 64, {5000, 5500, 6000, 6500}, {16128000, 16128002, 16128001, 16128000}},
    {"a bump off a slanted chord", 1296000, {0, 500, 1000, 1500}, {0, 1503, 3000, 4500}},
    {"past the chord's end", 1296000, {0, 1100, 1000}, {0, 20, 0}},
    // On the straight line in the plane, so off the chord by the bend alone,
    // which for an arc of the equator the bound meets to within its margin.
    {"on a 2-degree arc of the equator", 1296000, {0, 3600, 7200}, {0, 0, 0}},
    {"on a 90-degree arc of the equator", 360, {0, 45, 90}, {0, 0, 0}},
    {"along a meridian", 1296000, {100, 100, 100, 100}, {0, 1000, 2000, 3000}},
    // Straight in the plane and far longer than the little that the bend
    // leaves of the tolerance where the bound starts to hold: the quick
    // test's e^2 for such a point is a difference of two nearly equal
    // products, and only its allowance for their roundings keeps it from
    // turning the string away.
    {"back and forth along a parallel", 1296000, {31650, 29294, 30470, 26984}, {227448, 227448, 227448, 227448}},
    {"along a parallel in output units", 65536, {28269, 28725, 28311, 28995, 28307, 29668}, {12828, 12828, 12828, 12828, 12828, 12828}},
    {"a long straight slant", 1296000, {30815, 62075, 79130}, {-56862, -49875, -46063}},
    {"a straight slant in the finest output units", 33554431, {55866, 171131, 809376, 485490, 1008470},
     {-4469450, -4459285, -4402998, -4431562, -4385440}},
};

TEST(SimplifyBound, AtTheTieTheFullComputationKeepsAndTheBoundDoesNotSkip) {
  int ties = 0;
  for (const built& b : builtstrings) {
    radperunit = TWOPI / b.units;
    const double dist = greatest(b.lon, b.lat);
    if (!(dist > 0)) continue; // repeated points: no tolerance ties at 0
    bool exact = false;
    const double tol = tieof(dist, &exact);
    if (exact) {
      ties++;
      // A distance equal to the tolerance is kept.
      EXPECT_GT(simplify(b.lon.data(), b.lat.data(), int32_t(b.lon.size()), tol, full), 2) << b.what;
      EXPECT_FALSE(sidebyside(b.lon, b.lat, tol, b.what)) << b.what;
    }
    // Just above the greatest distance everything goes; the bound may see it.
    double above = tol;
    while ((above * KMTOUNIT) * (above * KMTOUNIT) <= dist) above = std::nextafter(above, INFINITY);
    EXPECT_EQ(simplify(b.lon.data(), b.lat.data(), int32_t(b.lon.size()), above, full), 2) << b.what;
    sidebyside(b.lon, b.lat, above, b.what);
  }
  // Most distances have a tolerance that meets them exactly.
  EXPECT_GE(ties, 6);
}

TEST(SimplifyBound, OnBothSidesOfTheToleranceWhereTheBoundStartsToHold) {
  int skipped = 0;
  for (const built& b : builtstrings) {
    radperunit = TWOPI / b.units;
    // The least tolerance at which the bound holds, to the last bit: below
    // lo it never holds, from hi on it does.
    double lo = 0, hi = 1;
    while (!sidebyside(b.lon, b.lat, hi, b.what)) hi *= 2;
    for (int i = 0; i < 2000 && std::nextafter(lo, INFINITY) < hi; i++) {
      const double mid = lo + (hi - lo) / 2;
      if (mid <= lo || mid >= hi) break;
      (sidebyside(b.lon, b.lat, mid, b.what) ? hi : lo) = mid;
    }
    for (double tol : {lo, hi, std::nextafter(lo, 0), std::nextafter(hi, INFINITY)}) sidebyside(b.lon, b.lat, tol, b.what);
    EXPECT_TRUE(sidebyside(b.lon, b.lat, hi, b.what)) << b.what;
    skipped++;
    // The bound is no stronger than the full computation: where it holds,
    // nothing is kept between the ends.
    EXPECT_EQ(simplify(b.lon.data(), b.lat.data(), int32_t(b.lon.size()), hi, full), 2) << b.what;
  }
  EXPECT_EQ(skipped, int(std::size(builtstrings)));
}

TEST(SimplifyBound, TolerancesTooSmallForTheMarginSkipNothing) {
  // The repeated points lie at distance 0; a tolerance whose square is 0
  // keeps them all, and the bound must not drop them. It holds only where
  // the tolerance exceeds its margin for the roundings (about 3e-8 km).
  radperunit = TWOPI / 1296000;
  const std::vector<int32_t> lon{5, 5, 5, 5}, lat{9, 9, 9, 9};
  EXPECT_EQ(simplify(lon.data(), lat.data(), 4, 1e-200, full), 4);
  for (double tol : {1e-200, 1e-150, 1e-12, 1e-9, 1e-6, 1.0}) EXPECT_EQ(sidebyside(lon, lat, tol, "repeated"), tol >= 1e-6) << tol;
}

TEST(SimplifyBound, RandomSmallStringsBothWays) {
  std::mt19937 rng(22);
  int skipped = 0, total = 0;
  for (double units : {1296000.0, 65536.0, 360.0 * 3600 * 64, 1296000.0 * 1024 * 1024}) {
    radperunit = TWOPI / units;
    for (int round = 0; round < 3000; round++) {
      const int32_t n = 3 + int32_t(rng() % 12);
      const int32_t spread = 1 + int32_t(rng() % (units > 1e9 ? 3 : 2000));
      const int32_t half = int32_t(std::min(units / 2, 2.0e9));
      std::uniform_int_distribution<int32_t> at(-half, half), step(-spread, spread);
      std::vector<int32_t> lon{at(rng)}, lat{at(rng) / 2};
      for (int32_t i = 1; i < n; i++) lon.push_back(lon.back() + step(rng)), lat.push_back(lat.back() + step(rng));
      if (rng() % 4 == 0) lon.back() = lon.front(), lat.back() = lat.front(); // closed
      for (double tol : units > 1e9 ? std::vector<double>{1e-5, 2e-5, 4e-5} : std::vector<double>{0.2, 2.0, 5.0, 16.0, 100.0}) {
        skipped += sidebyside(lon, lat, tol, "random");
        total++;
      }
    }
  }
  // Both outcomes occur, so both paths were compared.
  EXPECT_GT(skipped, total / 20);
  EXPECT_LT(skipped, total - total / 20);
}

TEST(SimplifyBound, RealDataBothWays) {
  const std::string dir = QUARLEN_DATA_DIR;
  int files = 0;
  for (const char* name : {"coast-h.cbd", "borders-h.cbd", "rivers-h.cbd", "borders-h-new.cbd"}) {
    const std::string path = dir + "/" + name;
    if (!std::filesystem::exists(path)) continue;
    storescope st;
    ASSERT_TRUE(loadcbd(path.c_str()));
    files++;
    const strings ss = storedstrings();
    int64_t skipped = 0, mismatched = 0, unaskedskipped = 0;
    for (double tol : {0.2, 5.0, 16.0}) {
      for (const auto& s : ss) {
        std::vector<int32_t> lon, lat;
        for (const pt& p : s) lon.push_back(p.lon), lat.push_back(p.lat);
        const int32_t n = int32_t(lon.size());
        const outcome a = simplified(lon.data(), lat.data(), n, tol, full);
        int64_t before = boundstrings;
        const outcome b = simplified(lon.data(), lat.data(), n, tol, fast);
        skipped += boundstrings - before;
        mismatched += a != b;
        // Without the quick test the bounds take exactly the same strings.
        before = boundstrings;
        simplified(lon.data(), lat.data(), n, tol, unasked);
        unaskedskipped += boundstrings - before;
      }
    }
    EXPECT_EQ(mismatched, 0) << name;
    EXPECT_GT(skipped, 0) << name;
    EXPECT_EQ(unaskedskipped, skipped) << name;
  }
  if (files == 0) GTEST_SKIP() << "no real data in " << dir;
}

// The wider scans against the two-lane one on the same stretches: random
// points, some repeated so that distances tie, chords with and without
// length, every length up to a few turns of the eight-lane loop (two groups
// of eight a turn) and every start modulo eight.
TEST(SimplifyScan, WiderScansGiveTheTwoLanesPointAndDistance) {
  if (!haveavx2()) GTEST_SKIP() << "the processor has no AVX2";
  struct wider {
    const char* name;
    farpoint (*scan)(const double*, const double*, const double*, int32_t, int32_t);
  };
  std::vector<wider> scans{{"four lanes", farthest4}};
  if (haveavx512()) scans.push_back({"eight lanes", farthest8});
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int round = 0; round < 6000; round++) {
    const int32_t n = 3 + int32_t(rng() % 64);
    for (int32_t i = 0; i < n; i++) {
      if (i > 0 && rng() % 3 == 0) {
        const int32_t j = int32_t(rng() % uint32_t(i)); // a copy: equal distances
        pvx[i] = pvx[j], pvy[i] = pvy[j], pvz[i] = pvz[j];
      } else {
        const double x = u(rng), y = u(rng), z = u(rng), l = std::sqrt(x * x + y * y + z * z);
        pvx[i] = x / l, pvy[i] = y / l, pvz[i] = z / l;
      }
    }
    const int32_t s = int32_t(rng() % 8) % (n - 2), e = n - 1;
    if (round % 5 == 0) pvx[e] = pvx[s], pvy[e] = pvy[s], pvz[e] = pvz[s]; // no length
    if (round % 7 == 0)
      for (int32_t i = s + 1; i < e; i++) pvx[i] = pvx[s + 1], pvy[i] = pvy[s + 1], pvz[i] = pvz[s + 1]; // all tie
    chord c{pvx[s], pvy[s], pvz[s], pvx[e], pvy[e], pvz[e], 0, 0, 0, 0, 0};
    c.dx = c.ex - c.sx, c.dy = c.ey - c.sy, c.dz = c.ez - c.sz;
    c.l2 = c.dx * c.dx + c.dy * c.dy + c.dz * c.dz;
    c.inv = c.l2 == 0 ? 0 : 1 / c.l2;
    const farpoint two = farthest2(pvx, pvy, pvz, s, e);
    for (const wider& w : scans) {
      const farpoint f = w.scan(pvx, pvy, pvz, s, e);
      ASSERT_EQ(two.m, f.m) << w.name << ", round " << round << ", stretch " << s << " .. " << e;
      ASSERT_EQ(std::memcmp(&two.best, &f.best, sizeof(double)), 0) << w.name << ", round " << round;
    }
    // The point is the last of those farthest away, as one at a time finds.
    double best = -1;
    int32_t m = s;
    for (int32_t k = s + 1; k < e; k++) {
      const double p[3] = {pvx[k], pvy[k], pvz[k]}, sv[3] = {c.sx, c.sy, c.sz}, ev[3] = {c.ex, c.ey, c.ez},
                   d[3] = {c.dx, c.dy, c.dz};
      const double dk = chorddist2(p, sv, ev, d, c.inv);
      if (dk >= best) best = dk, m = k;
    }
    ASSERT_EQ(two.m, m) << "round " << round;
  }
}

// The stretches of one and two interior points, four at a time, against
// the scan of each: random points with copies among them (ties, and chords
// of no length), and a tolerance that is, in half the rounds, exactly one
// stretch's greatest distance, which splits it.
TEST(SimplifyScan, ShortStretchesFourAtATimeAsTheScanFindsThem) {
  if (!haveavx2()) GTEST_SKIP() << "the processor has no AVX2";
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  constexpr int32_t N = 64;
  for (int round = 0; round < 2000; round++) {
    for (int32_t i = 0; i < N + 4; i++) {
      if (i > 0 && rng() % 3 == 0) {
        const int32_t j = int32_t(rng() % uint32_t(i));
        pvx[i] = pvx[j], pvy[i] = pvy[j], pvz[i] = pvz[j];
      } else {
        const double x = u(rng), y = u(rng), z = u(rng), l = std::sqrt(x * x + y * y + z * z);
        pvx[i] = x / l, pvy[i] = y / l, pvz[i] = z / l;
      }
    }
    const int32_t inner = 1 + round % 2, count = 1 + int32_t(rng() % 13);
    std::vector<stretch> st;
    for (int32_t k = 0; k < count; k++) {
      const int32_t s0 = int32_t(rng() % uint32_t(N - inner - 1));
      st.push_back({s0, s0 + inner + 1});
    }
    double tol2 = 0.05 * u(rng) + 0.05;
    if (round % 4 < 2) tol2 = farthest2(pvx, pvy, pvz, st[0].s, st[0].e).best;
    uint8_t got[N] = {}, want[N] = {};
    std::vector<stretch> gotsplit(st.size() + 1), wantsplit;
    int32_t ngot = 0;
    const int32_t done = inner == 1 ? finishones4(pvx, pvy, pvz, st.data(), count, tol2, got)
                                    : finishtwos4(pvx, pvy, pvz, st.data(), count, tol2, got, gotsplit.data(), ngot);
    ASSERT_EQ(done, count / 4 * 4);
    for (int32_t k = 0; k < done; k++) {
      const farpoint f = farthest2(pvx, pvy, pvz, st[size_t(k)].s, st[size_t(k)].e);
      if (!(f.best >= tol2)) continue;
      want[f.m] = 1;
      if (inner == 2) wantsplit.push_back(f.m == st[size_t(k)].s + 1 ? stretch{f.m, f.m + 2} : stretch{f.m - 2, f.m});
    }
    ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "round " << round;
    ASSERT_EQ(ngot, int32_t(wantsplit.size())) << "round " << round;
    for (size_t k = 0; k < wantsplit.size(); k++) {
      EXPECT_EQ(gotsplit[k].s, wantsplit[k].s) << "round " << round;
      EXPECT_EQ(gotsplit[k].e, wantsplit[k].e) << "round " << round;
    }
  }
}

// The box eight points at a time against one at a time: every length up to
// a few groups and every start, with the extremes of the integers.
TEST(SimplifyScan, BoxEightAtATimeIsTheLeastAndGreatest) {
  if (!haveavx2()) GTEST_SKIP() << "the processor has no AVX2";
  std::mt19937 rng(9);
  std::vector<int32_t> lon(80), lat(80);
  for (int round = 0; round < 3000; round++) {
    for (size_t i = 0; i < lon.size(); i++) {
      const uint32_t pick = rng() % 16;
      lon[i] = pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : int32_t(rng());
      lat[i] = pick == 2 ? INT32_MAX : pick == 3 ? INT32_MIN : int32_t(rng() % 2000) - 1000;
    }
    const int32_t s = int32_t(rng() % 10), e = s + int32_t(rng() % 60);
    int32_t got[4];
    boxavx2(lon.data(), lat.data(), s, e, got);
    const auto lo = std::minmax_element(lon.begin() + s, lon.begin() + e + 1);
    const auto la = std::minmax_element(lat.begin() + s, lat.begin() + e + 1);
    const int32_t want[4] = {*lo.first, *lo.second, *la.first, *la.second};
    for (int i = 0; i < 4; i++) ASSERT_EQ(got[i], want[i]) << "round " << round << ", " << s << " .. " << e << ", " << i;
  }
}

TEST(SimplifyScan, WholeStringsTheSameWithEitherScan) {
  if (!haveavx2()) GTEST_SKIP() << "the processor has no AVX2";
  std::mt19937 rng(2);
  radperunit = TWOPI / 1296000;
  for (int round = 0; round < 300; round++) {
    const int32_t n = 3 + int32_t(rng() % 3000);
    std::uniform_int_distribution<int32_t> step(-3000, 3000);
    std::vector<int32_t> lon{0}, lat{0};
    for (int32_t i = 1; i < n; i++) lon.push_back(lon.back() + step(rng)), lat.push_back(lat.back() + step(rng) / 2);
    for (double tol : {0.2, 5.0, 50.0}) {
      const outcome a = simplified(lon.data(), lat.data(), n, tol, {false, scanpath::sse2});
      const outcome b = simplified(lon.data(), lat.data(), n, tol, {false, scanpath::avx2});
      ASSERT_EQ(a, b) << "round " << round << ", tolerance " << tol;
      if (haveavx512()) {
        const outcome c = simplified(lon.data(), lat.data(), n, tol, {false, scanpath::avx512});
        ASSERT_EQ(a, c) << "eight lanes, round " << round << ", tolerance " << tol;
      }
    }
  }
}

TEST(SimplifyScan, ShortStretchesTheSameWithEitherScan) {
  // At a tolerance below the steps nearly every point is kept, and most of
  // the work is in stretches of one and two interior points, which the
  // four-lane path takes four stretches at a time. These strings give them
  // ties (a repeated point, equally far on both sides), chords of no
  // length (a point that returns to where it was two or three before) and
  // points beyond an end (a step back).
  if (!haveavx2()) GTEST_SKIP() << "the processor has no AVX2";
  std::mt19937 rng(11);
  radperunit = TWOPI / 1296000;
  maxdist2 = 0;
  for (int round = 0; round < 400; round++) {
    const int32_t n = 3 + int32_t(rng() % 400);
    std::vector<int32_t> lon{0}, lat{0};
    for (int32_t i = 1; i < n; i++) {
      const uint32_t kind = lon.size() >= 3 ? rng() % 8 : 7;
      const size_t last = lon.size() - 1;
      if (kind == 0) { // the point again
        lon.push_back(lon[last]), lat.push_back(lat[last]);
      } else if (kind == 1) { // back where the string was two or three before
        const size_t back = 1 + rng() % 2;
        lon.push_back(lon[last - back]), lat.push_back(lat[last - back]);
      } else if (kind == 2) { // the step before mirrored in longitude
        lon.push_back(2 * lon[last] - lon[last - 1]), lat.push_back(lat[last - 1]);
      } else {
        lon.push_back(lon.back() + int32_t(rng() % 601) - 200), lat.push_back(lat.back() + int32_t(rng() % 601) - 300);
      }
    }
    for (double tol : {0.0005, 0.002, 0.01}) {
      const outcome a = simplified(lon.data(), lat.data(), n, tol, {false, scanpath::sse2});
      const outcome b = simplified(lon.data(), lat.data(), n, tol, {false, scanpath::avx2});
      const outcome c = simplified(lon.data(), lat.data(), n, tol, {true, scanpath::avx2});
      ASSERT_EQ(a, b) << "round " << round << ", tolerance " << tol;
      ASSERT_EQ(a, c) << "round " << round << ", tolerance " << tol;
    }
  }
}

} // namespace
