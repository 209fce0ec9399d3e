#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/stores.h"
#include "shaping/emitstring.h"
#include "shaping/unitvectors.h"
#include "support/harness.h"

namespace {

void load(const std::vector<pt>& points) {
  pnum = 0;
  for (const pt& p : points) addpoint(p.lon, p.lat);
}

// A maxdist2 for which sqrt(d2 / maxdist2) is exactly q, to the last bit.
double maxdist2for(double d2, double q) {
  double m = d2 / (q * q);
  for (int i = 0; i < 200; i++) {
    const double r = std::sqrt(d2 / m);
    if (r == q) return m;
    m = std::nextafter(m, r > q ? INFINITY : 0);
  }
  ADD_FAILURE() << "no maxdist2 gives " << q;
  return m;
}

TEST(EmitString, EmptyPolylineStoresNothing) {
  storescope s;
  pnum = 0;
  emitstring();
  EXPECT_EQ(numout, 0);
  EXPECT_EQ(polineto[0], 0);
}

TEST(EmitString, OnePointStringIsStoredOnceOrTwice) {
  storescope s;
  radperunit = TWOPI / 1296000;
  load(pts({{5, 6}}));
  emitstring();
  tolerance = 1;
  emitstring();
  ASSERT_EQ(numout, 3);
  EXPECT_TRUE(startbit(0));
  // With a tolerance the lone point is named twice; only the first record
  // starts a string.
  EXPECT_TRUE(startbit(1));
  EXPECT_FALSE(startbit(2));
  EXPECT_EQ(ll[2].lon, 5);
  EXPECT_EQ(ll[2].lat, 6);
}

TEST(EmitString, PieceCountRoundsToNearestEven) {
  // sqrt(d2 / maxdist2) of 1.49 inserts nothing, 1.5 one point, 2.5 one
  // (ties to even), 3.5 three.
  const pt p{0, 0}, c{36000, 18000};
  const double d2 = chord2(p, c);
  const struct {
    double q;
    int inserted;
  } cases[] = {{1.49, 0}, {1.5, 1}, {2.5, 1}, {3.5, 3}, {1.0, 0}};
  for (const auto& k : cases) {
    storescope s;
    radperunit = TWOPI / 1296000;
    maxdist2 = maxdist2for(d2, k.q);
    load({p, c});
    emitstring();
    EXPECT_EQ(numout, 2 + k.inserted) << "q = " << k.q;
  }
}

TEST(EmitString, SegmentAtExactlyMaxdistIsNotSplit) {
  storescope s;
  radperunit = TWOPI / 1296000;
  const pt p{0, 0}, c{500000, 0};
  maxdist2 = chord2(p, c);
  load({p, c});
  emitstring();
  EXPECT_EQ(numout, 2);
}

TEST(EmitString, InsertedCoordinatesRoundTiesToEven) {
  // Two pieces: the inserted point lies halfway, so 0.5 -> 0, 1.5 -> 2,
  // -0.5 -> 0, -1.5 -> -2; latitudes 2 -> 1 exactly.
  const struct {
    int32_t lonc;
    int32_t want;
  } cases[] = {{1, 0}, {3, 2}, {-1, 0}, {-3, -2}};
  for (const auto& k : cases) {
    storescope s;
    const pt p{0, 0}, c{k.lonc, 2};
    maxdist2 = chord2(p, c) / 4; // two pieces
    load({p, c});
    emitstring();
    ASSERT_EQ(numout, 3) << k.lonc;
    EXPECT_EQ(ll[1].lon, k.want) << k.lonc;
    EXPECT_EQ(ll[1].lat, 1) << k.lonc;
  }
}

TEST(EmitString, InsertedPointsRunFromStartToEnd) {
  storescope s;
  const pt p{0, 0}, c{300, 30};
  maxdist2 = chord2(p, c) / 9; // three pieces
  load({p, c, p});
  emitstring();
  EXPECT_EQ(storedstrings(), (strings{pts({{0, 0}, {100, 10}, {200, 20}, {300, 30}, {200, 20}, {100, 10}, {0, 0}})}));
  EXPECT_TRUE(startbit(0));
  for (int32_t i = 1; i < numout; i++) EXPECT_FALSE(startbit(i));
}

TEST(EmitString, AntimeridianSegmentIsSpreadOverTheRawDifference) {
  // 179 E to 179 W is a 2-degree chord, but the inserted points lie on the
  // raw difference of -358 degrees.
  const pt p{179 * 3600, 0}, c{-179 * 3600, 0};
  {
    storescope s;
    maxdist2 = chord2(p, c) / 4;
    load({p, c});
    emitstring();
    EXPECT_EQ(storedstrings(), (strings{{p, {0, 0}, c}}));
  }
  {
    storescope s;
    maxdist2 = chord2(p, c) / 9;
    load({p, c});
    emitstring();
    EXPECT_EQ(storedstrings(), (strings{{p, {214800, 0}, {-214800, 0}, c}}));
  }
}

TEST(EmitString, EqualNeighboursGetNothingBetween) {
  storescope s;
  radperunit = TWOPI / 1296000;
  maxdist2 = 1e-30;
  load(pts({{7, 7}, {7, 7}}));
  emitstring();
  EXPECT_EQ(numout, 2);
}

TEST(EmitString, FullStoreEndsTheRun) {
  const pt p{0, 0}, c{600000, 0};
  const double d2 = chord2(p, c);
  storescope s;
  maxdist2 = d2 / (5e6 * 5e6); // five million pieces
  load({p, c});
  EXPECT_EQ(endstatus(emitstring), EXIT_FAILED) << "the store overflowed silently";
  EXPECT_EQ(s.said(), "ERROR: more than 4194304 points: a larger TOLERANCE or MAXDIST stores fewer\n");
  EXPECT_EQ(numout, LLMAX);
}

TEST(EmitString, StringThatDoesNotFitFillsTheStoreThenEndsTheRun) {
  // Without insertions the kept points go in at once: those that fit are
  // stored, as one at a time would store them, then the run ends. At 0 km
  // every point is kept; at 150 km the first point a degree off the line
  // goes (0, 2, 3 and 5 are kept).
  const std::vector<pt> line = pts({{0, 0}, {36000, 3600}, {72000, 0}, {108000, 3600}, {144000, 0}, {180000, 0}});
  const struct {
    double tolerance;
    std::vector<pt> stored;
  } cases[] = {{0, {line[0], line[1], line[2]}}, {150, {line[0], line[2], line[3]}}};
  for (const auto& c : cases) {
    storescope s;
    radperunit = TWOPI / 1296000;
    tolerance = c.tolerance;
    numout = LLMAX - 3;
    load(line);
    EXPECT_EQ(endstatus(emitstring), EXIT_FAILED) << "the store overflowed silently";
    EXPECT_EQ(s.said(), "ERROR: more than 4194304 points: a larger TOLERANCE or MAXDIST stores fewer\n");
    ASSERT_EQ(numout, LLMAX);
    EXPECT_TRUE(startbit(LLMAX - 3));
    std::vector<pt> got;
    for (int32_t i = LLMAX - 3; i < LLMAX; i++) got.push_back({ll[i].lon, ll[i].lat});
    EXPECT_EQ(got, c.stored) << c.tolerance;
  }
}

TEST(EmitString, InsertedPointBeyond32BitsEndsTheRun) {
  // The ends are one unit apart after wrapping, so the inserted points lie
  // beyond the largest longitude.
  const pt p{INT32_MIN, 0}, c{INT32_MAX, 10};
  const double d2 = chord2(p, c);
  storescope s;
  curname = "far.cbd";
  maxdist2 = d2 / 16; // four pieces
  load({p, c});
  EXPECT_EQ(endstatus(emitstring), EXIT_FAILED) << "an inserted point out of range was stored";
  EXPECT_EQ(s.said(), "ERROR: point out of range in far.cbd\n");
}

// One string stored both ways, with the store left as it was found (numout
// at from, nothing else stored): what was stored from there, how the run
// ended and what was said.
struct emitted {
  strings stored;
  int status;
  std::string said;
  bool operator==(const emitted&) const = default;
};
emitted emitboth(const std::vector<pt>& line, double tol, double m2, int32_t from, bool fast) {
  storescope s;
  radperunit = TWOPI / 1296000;
  tolerance = tol;
  maxdist2 = m2;
  numout = from;
  load(line);
  const int status = endstatus([fast] { emitstringwith({fast}); });
  return {storedstrings(from), status, s.said()};
}

TEST(EmitString, RunsCopiedWholeStoreWhatOnePointAtATimeStores) {
  // A zigzag north and back whose every corner lies far off the chords
  // around it, so that at 1 km every point is kept as at 0 km, with
  // segments of several lengths; it starts a quarter degree north and half
  // a degree back south, where a segment measured from any point but the
  // one before it would seem short. maxdist2 is set at each segment's own d2
  // in turn (that segment is not split, the longer ones are), just below
  // it (longer than maxdist, but too short for two pieces: nothing
  // inserted there), at 1.5 pieces of the first (one point inserted there)
  // and small (points inserted on every segment); each with every point
  // kept and with the simplification's kept points, and with the store
  // holding exactly what the string needs, one record less, and plenty.
  const std::vector<pt> line = pts({{0, 0}, {0, 900}, {0, -900}, {900, 3600}, {4500, 7200}, {5400, 10800},
                                    {9000, 7200}, {9900, 3600}, {13500, 0}, {21600, 1800}, {25200, 0}});
  struct limit {
    std::string what;
    double m2;
    size_t segment;        // the segment it is set by
    int32_t inserted;      // the points inserted on that segment
  };
  std::vector<limit> limits;
  for (size_t i = 0; i + 1 < line.size(); i++) {
    const double d2 = chord2(line[i], line[i + 1]);
    limits.push_back({"at segment " + std::to_string(i), d2, i, 0});
    limits.push_back({"just below segment " + std::to_string(i), std::nextafter(d2, 0.0), i, 0});
  }
  const double d2 = chord2(line[0], line[1]);
  limits.push_back({"at 1.5 pieces", maxdist2for(d2, 1.5), 0, 1});
  limits.push_back({"small", d2 / 49, 0, 6});
  for (const limit& l : limits) {
    for (double tol : {0.0, 1.0}) {
      const emitted all = emitboth(line, tol, l.m2, 0, false);
      ASSERT_EQ(all.status, NOTENDED) << l.what;
      ASSERT_EQ(all.stored.size(), 1u) << l.what;
      const std::vector<pt>& got = all.stored[0];
      const int32_t need = int32_t(got.size());
      const auto at = std::find(got.begin(), got.end(), line[l.segment]);
      ASSERT_LT(at + l.inserted + 1, got.end()) << l.what;
      EXPECT_EQ(at[l.inserted + 1], line[l.segment + 1]) << l.what << ", tolerance " << tol;
      for (int32_t from : {0, LLMAX - need, LLMAX - need + 1}) {
        const emitted slow = emitboth(line, tol, l.m2, from, false);
        EXPECT_EQ(emitboth(line, tol, l.m2, from, true), slow) << l.what << ", tolerance " << tol << ", from " << from;
        EXPECT_EQ(slow.status, from > LLMAX - need ? EXIT_FAILED : NOTENDED) << l.what;
      }
    }
  }
}

TEST(AddPoint, LongStringsGoOverInPiecesThatShareTheirEnds) {
  storescope s;
  radperunit = TWOPI / 1296000;
  std::vector<pt> line;
  for (int32_t i = 0; i < 2 * MAXPOLY + 100; i++) line.push_back({i, i % 3});
  load(line);
  emitstring();
  const strings got = storedstrings();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), size_t(MAXPOLY));
  // Each next piece starts with a copy of the last point handed over.
  EXPECT_EQ(got[1].front(), got[0].back());
  EXPECT_EQ(got[2].front(), got[1].back());
  std::vector<pt> joined = got[0];
  for (size_t k = 1; k < got.size(); k++) joined.insert(joined.end(), got[k].begin() + 1, got[k].end());
  EXPECT_EQ(joined, line);
}

} // namespace
