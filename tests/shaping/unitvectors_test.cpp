// The unit vectors with the latitudes' sines and cosines taken from the
// table against every one computed afresh: the same bits, whatever the
// table held before, for latitudes that share a slot, for the values an
// empty slot is marked with, after the units per turn change, and for a
// closed string's last point, whose vector is copied from its first.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "common/stores.h"
#include "shaping/unitvectors.h"

namespace {

struct vectors {
  std::vector<double> x, y, z;
};

vectors take(int32_t n) {
  return {{pvx, pvx + n}, {pvy, pvy + n}, {pvz, pvz + n}};
}

// Bitwise, so that -0 and 0 differ and a NaN equals itself.
void expectsame(const vectors& a, const vectors& b, const char* what) {
  ASSERT_EQ(a.x.size(), b.x.size());
  for (size_t i = 0; i < a.x.size(); i++) {
    ASSERT_EQ(std::memcmp(&a.x[i], &b.x[i], sizeof(double)), 0) << what << ", point " << i;
    ASSERT_EQ(std::memcmp(&a.y[i], &b.y[i], sizeof(double)), 0) << what << ", point " << i;
    ASSERT_EQ(std::memcmp(&a.z[i], &b.z[i], sizeof(double)), 0) << what << ", point " << i;
  }
}

void bothways(const std::vector<int32_t>& lon, const std::vector<int32_t>& lat, const char* what) {
  const int32_t n = int32_t(lon.size());
  trigvectors(lon.data(), lat.data(), n);
  const vectors want = take(n);
  unitvectors(lon.data(), lat.data(), n);
  expectsame(take(n), want, what);
}

TEST(UnitVectors, TheTableGivesTheBitsOfTheLibrary) {
  std::mt19937 rng(31);
  // 1296000: the table's slots are 8192 wide, so latitudes 8192 apart
  // share one; 360 and 2^25 - 1 units, and after each change of units the
  // same latitudes again, whose sines the table held for the old units.
  for (double units : {1296000.0, 360.0, 33554431.0, 1296000.0}) {
    radperunit = TWOPI / units;
    const int32_t q = int32_t(units / 4);
    // Latitudes 0 and 1 first: an empty slot 1 is marked 0, slot 0 is
    // marked 1.
    bothways({5, 6, 7, 8}, {0, 1, 1, 0}, "the marks of empty slots");
    bothways({1, 2, 3, 4, 5}, {8192, 0, 8192 * 2, -8192, 0}, "one slot, latitudes in turn");
    bothways({0, 0, 0}, {INT32_MIN, INT32_MAX, INT32_MIN}, "the extremes");
    // Closed strings, whose last vector is the first's, and ends that
    // share only a longitude or only a latitude.
    bothways({9, 4, 9}, {-3, 12, -3}, "a closed string");
    bothways({9, 9}, {-3, -3}, "a point twice");
    bothways({9, 4, 9}, {-3, 12, -2}, "ends on one meridian");
    bothways({9, 4, 8}, {-3, 12, -3}, "ends on one parallel");
    for (int round = 0; round < 200; round++) {
      const int32_t n = 1 + int32_t(rng() % 300);
      std::vector<int32_t> lon(static_cast<size_t>(n)), lat(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; i++) {
        lon[size_t(i)] = int32_t(rng());
        // Few latitudes, many of them repeated or in one slot.
        const uint32_t pick = rng() % 4;
        lat[size_t(i)] = pick == 0   ? int32_t(rng() % 64) - 32
                         : pick == 1 ? int32_t(rng() % 8) * 8192 - 4 * 8192
                         : pick == 2 ? (i > 0 ? lat[size_t(i - 1)] : 0)
                                     : int32_t(rng() % uint32_t(2 * q + 1)) - q;
      }
      // Every third string closed, as most strings of a map are.
      if (round % 3 == 0) {
        lon[size_t(n - 1)] = lon[0];
        lat[size_t(n - 1)] = lat[0];
      }
      bothways(lon, lat, "random");
    }
  }
}

// Radians per unit that no file gives but a caller may set: 0, and -0,
// which equals it but turns the sines of the latitudes the other way; a
// NaN, which equals nothing; negative and infinite ones. Each against the
// one before it, with latitudes on both sides of 0 and 0 itself.
TEST(UnitVectors, TheTableFollowsTheBitsOfRadPerUnit) {
  const double nan = std::nan(""), inf = INFINITY;
  for (double r : {0.0, -0.0, 0.0, nan, nan, -TWOPI / 360, TWOPI / 360, inf, -0.0, -inf, 0.0}) {
    radperunit = r;
    bothways({3, -4, 5, 0, 6, 0}, {7, -9, 0, 8192, 0, -8192}, "an odd radperunit");
    bothways({3, -4, 5, 0}, {0, -9, 7, 0}, "the same again");
    bothways({3, -4, 3}, {7, 0, 7}, "a closed string");
  }
}

// The very first call of a process, with radperunit 0: the table has held
// nothing yet, and its slots' zeros are no latitudes. Run in a process of
// its own (a death test's child runs only this test), so that no other
// test has filled the table first.
bool firstcallsame() {
  radperunit = 0;
  const std::vector<int32_t> lon{0, 5, 0}, lat{0, 0, 3};
  unitvectors(lon.data(), lat.data(), 3);
  const vectors got = take(3);
  trigvectors(lon.data(), lat.data(), 3);
  const vectors want = take(3);
  for (size_t i = 0; i < 3; i++)
    if (std::memcmp(&got.x[i], &want.x[i], sizeof(double)) || std::memcmp(&got.y[i], &want.y[i], sizeof(double)) ||
        std::memcmp(&got.z[i], &want.z[i], sizeof(double)))
      return false;
  return true;
}

TEST(UnitVectorsDeathTest, TheFirstCallWithNoRadiansPerUnit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(firstcallsame() ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace
