// The string on which the simplification splits off one point at a time:
// however many distances it measures, the trigonometry stays at one unit
// vector per point, for simplify and the densification alike.
#include <gtest/gtest.h>
#include <vector>

#include "common/stores.h"
#include "shaping/emitstring.h"
#include "shaping/simplify.h"
#include "shaping/unitvectors.h"
#include "support/harness.h"
#include "fixtures/worstcase.h"

namespace {

constexpr int32_t N = MAXPOLY;

TEST(WorstCase, EveryStretchSplitsOffItsFirstInteriorPoint) {
  std::vector<int32_t> lon(N), lat(N);
  worststring(N, lon.data(), lat.data());
  radperunit = TWOPI / WORSTUNITS;
  const int64_t trig = unitvectorpoints, dist = simplifydistances;
  const int32_t count = simplify(lon.data(), lat.data(), N, 1);
  // Every point stays, and the stretches (s, N - 1) were examined one after
  // another: N - 2 interior points, then N - 3, down to 1.
  ASSERT_EQ(count, N);
  for (int32_t i = 0; i < N; i++) ASSERT_EQ(keep[i], i);
  EXPECT_EQ(simplifydistances - dist, int64_t(N - 1) * (N - 2) / 2);
  EXPECT_EQ(unitvectorpoints - trig, N);

  // The split really is at the first interior point: from any start, the
  // next point is farther from the chord to the end than every later one.
  const double e[3] = {pvx[N - 1], pvy[N - 1], pvz[N - 1]};
  for (int32_t s : {0, 1, 2, N / 2, N - 5}) {
    const double sv[3] = {pvx[s], pvy[s], pvz[s]};
    const double d[3] = {e[0] - sv[0], e[1] - sv[1], e[2] - sv[2]};
    const double inv = 1 / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    auto dist2 = [&](int32_t k) {
      const double p[3] = {pvx[k], pvy[k], pvz[k]};
      return chorddist2(p, sv, e, d, inv);
    };
    const double first = dist2(s + 1);
    for (int32_t k = s + 2; k < N - 1; k++) ASSERT_LT(dist2(k), first) << "start " << s << ", point " << k;
  }
}

TEST(WorstCase, OneUnitVectorPerPointWhateverTheSettings) {
  // A shorter string of the same kind: the count does not depend on length.
  constexpr int32_t n = 4096;
  struct setting {
    double tolerance, maxdist; // km
    int64_t trig;              // unit vectors expected for the string
  };
  const setting settings[] = {
      {1, 0, n},      // simplified only
      {1, 100, n},    // simplified, then densified from the same vectors
      {0, 100, n},    // densified only
      {0, 0, 0},      // neither: no trigonometry at all
      {5000, 100, 2}, // within the tolerance as a whole: the ends' vectors alone
  };
  for (const setting& c : settings) {
    storescope st;
    tolerance = c.tolerance;
    maxdist2 = (c.maxdist * KMTOUNIT) * (c.maxdist * KMTOUNIT);
    radperunit = TWOPI / WORSTUNITS;
    worststring(n, plon, plat);
    pnum = n;
    const int64_t trig = unitvectorpoints;
    emitstring();
    EXPECT_EQ(unitvectorpoints - trig, c.trig) << c.tolerance << " km, " << c.maxdist << " km";
    if (c.tolerance < 10) EXPECT_GE(numout, n) << c.tolerance << " km, " << c.maxdist << " km";
    else EXPECT_LT(numout, 10) << c.maxdist << " km";
  }
}

} // namespace
