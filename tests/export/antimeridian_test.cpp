// Cutting strings at the antimeridian: where, with which latitude, and
// what becomes of points that lie on -180 themselves.
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/exportsupport.h"

namespace {

// The parts of a string as text: "lon,lat lon,lat | lon,lat ...", with the
// unit's decimals.
std::string cut(const angleunit& u, const std::vector<pt>& line) {
  numout = 0;
  for (const pt& p : line) ll[numout++] = {p.lon, p.lat};
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  cutstring(u, 0, numout, pos, ends);
  std::string out;
  int32_t from = 0;
  for (const int32_t to : ends) {
    if (!out.empty()) out += " | ";
    for (int32_t k = from; k < to; k++) {
      char a[NUMCHARS], b[NUMCHARS];
      putposlon(a, u, pos[size_t(k)], 0);
      putposlat(b, u, pos[size_t(k)], 0, false);
      out += std::string(k > from ? " " : "") + a + "," + b;
    }
    from = to;
  }
  return out;
}

TEST(Antimeridian, CutsWhereTheShortWayCrosses) {
  storescope s;
  angleunit u{};
  ASSERT_TRUE(makeunit(360, u)); // one unit is one degree
  const struct {
    std::vector<pt> line;
    const char* parts;
  } cases[] = {
      // Eastwards across 180, the latitude halfway.
      {pts({{170, 0}, {-170, 10}}), "170,0 180,5 | -180,5 -170,10"},
      // Westwards across -180.
      {pts({{-170, 10}, {170, 0}}), "-170,10 -180,5 | 180,5 170,0"},
      // The crossing two thirds of the way: 178 -> 181 is three degrees.
      {pts({{178, 10}, {-179, 40}, {-170, 40}}), "178,10 180,30 | -180,30 -179,40 -170,40"},
      // There and back again: three parts.
      {pts({{170, 0}, {-170, 0}, {170, 20}}), "170,0 180,0 | -180,0 -170,0 -180,10 | 180,10 170,20"},
      // A longitude beyond 180 (a CBD file may hold one) is the point
      // west of -180 by as much.
      {pts({{170, 0}, {190, 10}}), "170,0 180,5 | -180,5 -170,10"},
      // A step the long way round in the values is drawn the short way.
      {pts({{10, 0}, {350, 10}}), "10,0 -10,10"},
      // Exactly half a turn is not cut.
      {pts({{-90, 0}, {90, 10}}), "-90,0 90,10"},
      {pts({{0, 0}, {180, 10}}), "0,0 -180,10"},
      {pts({{90, 0}, {-90, 10}}), "90,0 -90,10"},
      // Just over half a turn is.
      {pts({{-90, 0}, {91, 10}}), "-90,0 -180,5 | 180,5 91,10"},
      // A point on -180 is the crossing itself when the step arrives at it
      // from the east side of the map, or leaves it for the east side.
      {pts({{179, 0}, {180, 2}}), "179,0 180,2"},
      {pts({{-180, 0}, {179, 2}}), "180,0 179,2"},
      {pts({{179, 0}, {-180, 1}, {-179, 2}}), "179,0 180,1 | -180,1 -179,2"},
      {pts({{-179, 0}, {-180, 1}, {179, 2}}), "-179,0 -180,1 | 180,1 179,2"},
      // Touching the line and turning back is one part.
      {pts({{179, 0}, {-180, 1}, {179, 2}}), "179,0 180,1 179,2"},
      {pts({{-179, 0}, {-180, 1}, {-179, 2}}), "-179,0 -180,1 -179,2"},
      {pts({{179, 0}, {-180, 1}, {-180, 2}, {179, 3}}), "179,0 180,1 | -180,1 -180,2 | 180,2 179,3"},
      // Along the line itself nothing is cut.
      {pts({{-180, 0}, {-180, 10}}), "-180,0 -180,10"},
      // Repeated points stay.
      {pts({{170, 0}, {170, 0}, {-170, 10}, {-170, 10}}), "170,0 170,0 180,5 | -180,5 -170,10 -170,10"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(u, c.line), c.parts) << c.parts;
}

TEST(Antimeridian, OddUnitsAndLatitudesOfFractions) {
  storescope s;
  angleunit u{};
  ASSERT_TRUE(makeunit(361, u)); // 180 units are 179.50 degrees, the line lies between units
  EXPECT_EQ(cut(u, pts({{180, 0}, {-180, 4}})), "180,0 180,2 | -180,2 -180,4"); // halfway in 361
  ASSERT_TRUE(makeunit(3600, u)); // tenths of a degree
  numout = 0;
  ll[numout++] = {1790, 100};
  ll[numout++] = {-1797, 101};
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  cutstring(u, 0, 2, pos, ends);
  ASSERT_EQ(ends, (std::vector<int32_t>{2, 4}));
  // 179.0 -> 180.3: the line is 1.0 of 1.3 degrees along.
  EXPECT_DOUBLE_EQ(pos[1].lat, 100 + 1.0 / 1.3);
  char a[NUMCHARS];
  putposlat(a, u, pos[1], 3, false);
  EXPECT_STREQ(a, "10.077");
  putposlat(a, u, pos[2], 3, true);
  EXPECT_STREQ(a, "-10.077");
}

// Random strings with long steps and points on the line: every part has
// two positions or more, no step within a part is longer than half a turn,
// the string's points come out in order, each once, and only a point on
// -180 may stand as a crossing position at its own latitude instead.
TEST(Antimeridian, RandomStringsKeepEveryPoint) {
  storescope s;
  std::mt19937 rng(11);
  for (const int32_t units : {360, 361, 16384, 1296000}) {
    angleunit u{};
    ASSERT_TRUE(makeunit(units, u));
    const int32_t half = units / 2;
    for (int trial = 0; trial < 3000; trial++) {
      const int32_t n = 2 + int32_t(rng() % 12);
      numout = 0;
      for (int32_t i = 0; i < n; i++) {
        int32_t lon;
        switch (rng() % 4) {
        case 0: lon = -half; break;
        case 1: lon = half - 1 - int32_t(rng() % 3); break;
        default: lon = int32_t(rng() % uint32_t(units)) - half;
        }
        ll[numout++] = {lon, int32_t(rng() % 200) - 100};
      }
      std::vector<partpos> pos;
      std::vector<int32_t> ends;
      cutstring(u, 0, n, pos, ends);
      ASSERT_FALSE(ends.empty());
      int32_t from = 0, next = 0;
      for (const int32_t to : ends) {
        ASSERT_GE(to - from, 2);
        for (int32_t k = from; k < to; k++) {
          const partpos& p = pos[size_t(k)];
          // The position's longitude in doubled units (the line is at +-units).
          const int64_t x2 = p.point >= 0 ? 2 * scaledlon(u, ll[p.point].lon) : int64_t(p.side) * units;
          if (k > from) {
            const partpos& q = pos[size_t(k - 1)];
            const int64_t y2 = q.point >= 0 ? 2 * scaledlon(u, ll[q.point].lon) : int64_t(q.side) * units;
            ASSERT_LE(std::llabs(x2 - y2), int64_t(units)) << trial;
          }
          if (p.point >= 0) {
            // Points skipped since the last one lie on -180 and stand as a
            // crossing at their latitude.
            while (next < p.point) {
              ASSERT_EQ(2 * scaledlon(u, ll[next].lon), -int64_t(units)) << trial;
              next++;
            }
            ASSERT_EQ(p.point, next) << trial;
            next++;
          }
        }
        from = to;
      }
      while (next < n) ASSERT_EQ(2 * scaledlon(u, ll[next++].lon), -int64_t(units)) << trial;
    }
  }
}

} // namespace
