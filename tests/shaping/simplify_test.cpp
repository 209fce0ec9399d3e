#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "common/stores.h"
#include "shaping/simplify.h"
#include "shaping/unitvectors.h"

namespace {

std::vector<int32_t> run(const std::vector<std::pair<int32_t, int32_t>>& points, double tol, double units = 360) {
  radperunit = TWOPI / units;
  std::vector<int32_t> lon, lat;
  for (auto [a, b] : points) lon.push_back(a), lat.push_back(b);
  const int32_t n = simplify(lon.data(), lat.data(), int32_t(points.size()), tol);
  return std::vector<int32_t>(keep, keep + n);
}

using V = std::vector<int32_t>;

TEST(Simplify, SmallStringsAndNoTolerance) {
  const std::vector<std::pair<int32_t, int32_t>> four{{0, 0}, {10, 1}, {20, 0}, {30, 1}};
  EXPECT_EQ(run(four, 0), (V{0, 1, 2, 3}));
  EXPECT_EQ(run(four, -5), (V{0, 1, 2, 3}));
  EXPECT_EQ(run({{0, 0}, {50, 50}}, 100), (V{0, 1}));
  // A lone point is named twice when there is a tolerance, once without.
  EXPECT_EQ(run({{7, 8}}, 1), (V{0, 0}));
  EXPECT_EQ(run({{7, 8}}, 0), (V{0}));
  EXPECT_EQ(run({}, 1), V{});
}

TEST(Simplify, DistanceToChordDecidesAtTheTolerance) {
  // The middle point lies 1 - cos 45 degrees from the chord: 1866.02 km.
  const std::vector<std::pair<int32_t, int32_t>> arc{{0, 0}, {45, 0}, {90, 0}};
  EXPECT_EQ(run(arc, 1866), (V{0, 1, 2}));
  EXPECT_EQ(run(arc, 1867), (V{0, 2}));
}

TEST(Simplify, EachCallMeasuresThePointsItIsHanded) {
  // Strings of the same length one after the other, in other arrays: the
  // unit vectors of one must not stand in for the next one's.
  const std::vector<std::pair<int32_t, int32_t>> bent{{0, 0}, {45, 30}, {90, 0}}, straight{{0, 0}, {45, 0}, {90, 0}};
  EXPECT_EQ(run(bent, 1867), (V{0, 1, 2}));
  EXPECT_EQ(run(straight, 1867), (V{0, 2}));
  EXPECT_EQ(run(bent, 1867), (V{0, 1, 2}));
  // The same arrays with other points in them.
  int32_t lon[] = {0, 45, 90}, lat[] = {0, 30, 0};
  EXPECT_EQ(simplify(lon, lat, 3, 1867), 3);
  lat[1] = 0;
  EXPECT_EQ(simplify(lon, lat, 3, 1867), 2);
}

TEST(Simplify, RepeatedPointsReduceToTheEnds) {
  EXPECT_EQ(run({{5, 5}, {5, 5}, {5, 5}, {5, 5}, {6, 6}}, 1), (V{0, 4}));
}

TEST(Simplify, ClosedStringSplitsAtFarthestPointFromStart) {
  // First and last point coincide: the chord has no length, so the point
  // farthest from the start splits the string, and each half goes on.
  const std::vector<std::pair<int32_t, int32_t>> ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  EXPECT_EQ(run(ring, 1), (V{0, 1, 2, 3, 4}));
  // The far corner lies 1568 km from the start, the near ones 786 km from
  // the chords to it.
  EXPECT_EQ(run(ring, 1400), (V{0, 2, 4}));
  EXPECT_EQ(run(ring, 1600), (V{0, 4}));
}

TEST(Simplify, EqualDistancesSplitAtTheLaterPoint) {
  // Points 1 and 2 coincide, so both lie equally far from the chord.
  EXPECT_EQ(run({{0, 0}, {20, 5}, {20, 5}, {40, 0}}, 1), (V{0, 2, 3}));
}

TEST(Simplify, PointsBeyondTheEndsAreMeasuredToTheNearerEnd) {
  // A point 100 km behind the start of a 120-degree chord lies about 87 km
  // from the chord's line but 100 km from the start: at 95 km it stays.
  const int32_t deg = 3600;
  EXPECT_EQ(run({{0, 0}, {-3240, 0}, {120 * deg, 0}}, 95, 1296000), (V{0, 1, 2}));
  EXPECT_EQ(run({{0, 0}, {120 * deg + 3240, 0}, {120 * deg, 0}}, 95, 1296000), (V{0, 1, 2}));
  EXPECT_EQ(run({{0, 0}, {-3240, 0}, {120 * deg, 0}}, 101, 1296000), (V{0, 2}));
}

TEST(Simplify, ToleranceExactlyAtTheDistanceSplits) {
  // Find a tolerance whose scaled square equals the greatest distance to
  // the last bit; such a stretch must split.
  radperunit = TWOPI / 1296000;
  const int32_t lon[] = {0, 30000, 90000};
  const int32_t lat[] = {0, 20000, 0};
  unitvectors(lon, lat, 3);
  const double s[3] = {pvx[0], pvy[0], pvz[0]}, e[3] = {pvx[2], pvy[2], pvz[2]}, p[3] = {pvx[1], pvy[1], pvz[1]};
  const double d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
  const double dist = chorddist2(p, s, e, d, 1 / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  double tol = std::sqrt(dist) / KMTOUNIT;
  bool found = false;
  for (int i = 0; i < 64 && !found; i++) {
    const double t = tol * KMTOUNIT;
    if (t * t == dist) found = true;
    else tol = std::nextafter(tol, t * t < dist ? INFINITY : 0);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(run({{0, 0}, {30000, 20000}, {90000, 0}}, tol, 1296000), (V{0, 1, 2}));
  double above = tol;
  while ((above * KMTOUNIT) * (above * KMTOUNIT) <= dist) above = std::nextafter(above, INFINITY);
  EXPECT_EQ(run({{0, 0}, {30000, 20000}, {90000, 0}}, above, 1296000), (V{0, 2}));
}

TEST(Simplify, LeftPartsFinishFirstSoIndicesAscend) {
  // A zigzag that keeps some points and drops others; the result must be
  // strictly ascending and bounded by the ends whatever is dropped.
  std::vector<std::pair<int32_t, int32_t>> zig;
  for (int i = 0; i < 200; i++) zig.push_back({i * 1000, (i % 7) * 300 * ((i / 7) % 3)});
  const V k = run(zig, 20, 1296000);
  ASSERT_GE(k.size(), 2u);
  EXPECT_LT(k.size(), zig.size());
  EXPECT_EQ(k.front(), 0);
  EXPECT_EQ(k.back(), 199);
  for (size_t i = 1; i < k.size(); i++) EXPECT_LT(k[i - 1], k[i]);
}

} // namespace

namespace {

// The algorithm as plainly as it can be written: recursion, one point at a
// time, every distance from chorddist2, on the unit vectors in pvx/pvy/pvz.
void plainsimplify(int32_t s, int32_t e, double tol2, std::vector<int32_t>& out) {
  if (e - s <= 1) {
    out.push_back(s);
    return;
  }
  const double sv[3] = {pvx[s], pvy[s], pvz[s]}, ev[3] = {pvx[e], pvy[e], pvz[e]};
  const double d[3] = {ev[0] - sv[0], ev[1] - sv[1], ev[2] - sv[2]};
  const double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double inv = l2 == 0 ? 0 : 1 / l2;
  double best = -1;
  int32_t m = s;
  for (int32_t k = s + 1; k < e; k++) {
    const double p[3] = {pvx[k], pvy[k], pvz[k]};
    const double dk = chorddist2(p, sv, ev, d, inv);
    if (dk >= best) {
      best = dk;
      m = k;
    }
  }
  if (best >= tol2) {
    plainsimplify(s, m, tol2, out);
    plainsimplify(m, e, tol2, out);
  } else {
    out.push_back(s);
  }
}

TEST(Simplify, MatchesAPlainScanOnRandomStrings) {
  // Random walks of every length up to 60 and some long ones: closed ones
  // (a chord of no length), ones that double back beyond their ends, and
  // ones with runs of repeated points, so that equal distances compete
  // wherever they fall among the points measured together.
  std::mt19937 rng(5);
  radperunit = TWOPI / 1296000;
  int32_t checked = 0;
  for (int32_t round = 0; round < 3000; round++) {
    const int32_t n = round < 2400 ? 3 + round % 58 : 100 + int32_t(rng() % 900);
    std::vector<int32_t> lon(static_cast<size_t>(n)), lat(static_cast<size_t>(n));
    int32_t x = int32_t(rng() % 200000) - 100000, y = int32_t(rng() % 100000) - 50000;
    const int32_t step = 1 + int32_t(rng() % 3000);
    for (int32_t i = 0; i < n; i++) {
      if (rng() % 4 != 0) { // otherwise the point repeats the one before
        x += int32_t(rng() % (2 * step + 1)) - step;
        y += int32_t(rng() % (2 * step + 1)) - step;
      }
      lon[size_t(i)] = x;
      lat[size_t(i)] = y;
    }
    if (round % 3 == 0) lon[size_t(n - 1)] = lon[0], lat[size_t(n - 1)] = lat[0];
    const double tol = (round % 5 == 0) ? 0.001 : 0.05 * double(step) * double(1 + rng() % 10);
    const int32_t count = simplify(lon.data(), lat.data(), n, tol);
    const std::vector<int32_t> got(keep, keep + count);
    std::vector<int32_t> want;
    const double t = tol * KMTOUNIT;
    // Every point's vector: simplify leaves those of the points it keeps,
    // and no more when a bound shows that the string keeps only its ends.
    unitvectors(lon.data(), lat.data(), n);
    plainsimplify(0, n - 1, t * t, want);
    want.push_back(n - 1);
    ASSERT_EQ(got, want) << "round " << round << ", " << n << " points, tolerance " << tol;
    checked += count;
  }
  EXPECT_GT(checked, 3000 * 3);
}

TEST(Simplify, MatchesAPlainScanWhereSquaresUnderflow) {
  // Units so small (a CBD file's unit shift can make them so) that the two
  // ends of a stretch one unit apart have a chord whose square is 0 while
  // the points around them do not: every point must then be measured to
  // the start, however its position along the chord comes out.
  radperunit = 1e-163;
  // Points 3 and 4 lie equally far from the start, on either side; from the
  // end, one unit on, point 4 is a little nearer. Measured to the start, as
  // it must be, point 4 splits the string and then stays.
  const double a = 1e7 * 1e-163, d = 1e-163, tol2 = a * a - 2 * a * d / 2;
  EXPECT_EQ(run({{0, 0}, {0, 0}, {0, 0}, {-10000000, 0}, {10000000, 0}, {1, 0}}, std::sqrt(tol2) / KMTOUNIT, TWOPI / 1e-163),
            (V{0, 3, 4, 5}));
  radperunit = 1e-163;
  std::mt19937 rng(7);
  for (int32_t round = 0; round < 2000; round++) {
    const int32_t n = 3 + round % 40;
    std::vector<int32_t> lon(static_cast<size_t>(n)), lat(static_cast<size_t>(n), 0);
    for (int32_t i = 1; i + 1 < n; i++) lon[size_t(i)] = int32_t(rng() % 20000001) - 10000000;
    lon[0] = 0;
    lon[size_t(n - 1)] = 1;
    // Squared distances come out between about 1e-318 and 1e-312.
    const double tol = std::sqrt(std::pow(10.0, -318 + double(rng() % 60) / 10)) / KMTOUNIT;
    const int32_t count = simplify(lon.data(), lat.data(), n, tol);
    const std::vector<int32_t> got(keep, keep + count);
    std::vector<int32_t> want;
    const double t = tol * KMTOUNIT;
    plainsimplify(0, n - 1, t * t, want);
    want.push_back(n - 1);
    ASSERT_EQ(got, want) << "round " << round << ", " << n << " points, tolerance " << tol;
  }
}

} // namespace
