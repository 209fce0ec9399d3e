// Degrees with as many decimals as a file's unit needs: every unit value
// printed and read back is the same unit value, and one decimal fewer would
// not do.
#include <bit>
#include <climits>
#include <cstring>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "export/degrees.h"
#include "export/exportsupport.h"

namespace {

angleunit unitof(double units) {
  angleunit u{};
  EXPECT_TRUE(makeunit(units, u)) << units;
  return u;
}

std::string deg(const angleunit& u, int64_t scaled, int32_t n) {
  char buf[NUMCHARS];
  const int32_t len = putdeg(buf, u, scaled, n);
  return std::string(buf, size_t(len));
}

TEST(Degrees, DecimalsFollowTheUnit) {
  const struct {
    double units;
    int32_t decimals;
  } cases[] = {
      {1, 0},          {360, 0},         {361, 1},         {3600, 1},       {3601, 2},       {16384, 2},
      {21600, 2},      {36000, 2},       {36001, 3},       {65536, 3},      {131072, 3},     {524288, 4},
      {1296000, 4},    {3599999, 4},     {3600000, 4},     {3600001, 5},    {33554431, 5},
      {1296000.0 * 4, 5}, {1296000.0 * 8, 5}, {1296000.0 / 2, 4}, {1296000.0 / 128, 2}, {1296000.0 / 256, 2},
      {1296000.0 / (1 << 20), 0}, {9007199254740992.0, 14},
  };
  for (const auto& c : cases) EXPECT_EQ(unitof(c.units).decimals, c.decimals) << c.units;
  // Exactly 360 x 10^d units: every value has an exact d-decimal form.
  EXPECT_EQ(deg(unitof(3600), 1, 1), "0.1");
  EXPECT_EQ(deg(unitof(3600000), -1799999, 4), "-179.9999");
}

TEST(Degrees, UnitsThatCannotBeShownAreRefused) {
  angleunit u{};
  for (const double bad : {0.0, -360.0, 0.5, 1296000.0 / (1 << 21), 1 + 1.0 / (1 << 21), 18014398509481984.0,
                           std::nan(""), double(INFINITY)})
    EXPECT_FALSE(makeunit(bad, u)) << bad;
  ASSERT_TRUE(makeunit(1296000.0 / (1 << 20), u));
  EXPECT_EQ(u.whole, 10125);
  EXPECT_EQ(u.shift, 13);
  ASSERT_TRUE(makeunit(5062.5, u));
  EXPECT_EQ(u.whole, 10125);
  EXPECT_EQ(u.shift, 1);
}

// Every longitude of a unit, printed with the unit's decimals, comes back
// exactly and through doubles. With one decimal fewer some value within a
// turn either way does not (longitudes alone may fit one decimal fewer
// when U is just above 360 x 10^d: the printed range has both ends).
void everylongitude(int64_t units) {
  const angleunit u = unitof(double(units));
  const int32_t d = u.decimals;
  for (int64_t v = -(units / 2); 2 * v < units; v++) {
    const std::string s = deg(u, v, d);
    int64_t back;
    ASSERT_TRUE(unitsof(s, u, back)) << s;
    ASSERT_EQ(back, v) << units << ": " << s;
    ASSERT_EQ(unitsofdouble(s, u), v) << units << ": " << s;
    ASSERT_EQ(decimalsof(s), d) << s;
  }
  if (d == 0) return;
  bool fewerfails = false;
  for (int64_t v = -units; v <= units && !fewerfails; v++) {
    int64_t back;
    ASSERT_TRUE(unitsof(deg(u, v, d - 1), u, back));
    fewerfails = back != v;
  }
  EXPECT_TRUE(fewerfails) << units << " units: " << d - 1 << " decimals would do";
}

TEST(Degrees, EveryLongitudeComesBack) {
  for (const int64_t units : {1, 2, 3, 359, 360, 361, 3599, 3600, 3601, 16384, 21600, 65536, 359999, 524288,
                              1296000, 3599999})
    everylongitude(units);
}

// Larger units, and latitudes anywhere in 32 bits: the extremes, values
// around the points where a printed value is furthest from the true one,
// and random values.
TEST(Degrees, ExtremesAndSamplesComeBack) {
  std::mt19937_64 rng(7);
  for (const double units : {4194304.0, 10368000.0, 33554431.0, 5184000.0, 1296000.0 * 1024, 1296000.0 / 256,
                             1296000.0 / 4096}) {
    const angleunit u = unitof(units);
    std::vector<int64_t> lats = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    const int64_t q = int64_t(std::floor(units / 4));
    for (const int64_t c : {q, -q, 2 * q, -2 * q, 4 * q, -4 * q})
      for (int64_t k = -3; k <= 3; k++)
        if (c + k >= INT32_MIN && c + k <= INT32_MAX) lats.push_back(c + k);
    for (int i = 0; i < 200000; i++) lats.push_back(int32_t(rng()));
    for (int i = 0; i < 200000; i++) lats.push_back(int64_t(rng() % uint64_t(2 * q + 1)) - q);
    for (const int64_t v : lats) {
      const std::string s = deg(u, scaledlat(u, int32_t(v)), u.decimals);
      int64_t back;
      ASSERT_TRUE(unitsof(s, u, back)) << s;
      ASSERT_EQ(back, v) << units << ": " << s;
      ASSERT_EQ(decimalsof(s), u.decimals);
      // Through doubles too, for every latitude within a turn.
      if (std::fabs(double(v)) <= units) {
        ASSERT_EQ(unitsofdouble(s, u), v) << units << ": " << s;
      }
    }
  }
}

TEST(Degrees, RoundingTiesGoToEven) {
  const angleunit u = unitof(16384); // 5.625 and 16.875 degrees are ties at 2 decimals
  EXPECT_EQ(deg(u, 256, 2), "5.62");
  EXPECT_EQ(deg(u, 768, 2), "16.88");
  EXPECT_EQ(deg(u, -256, 2), "-5.62");
  EXPECT_EQ(deg(u, -768, 2), "-16.88");
  EXPECT_EQ(deg(u, 0, 2), "0.00");
  EXPECT_EQ(deg(u, -1, 1), "0.0"); // -0.02 degrees, no minus sign on zero
  EXPECT_EQ(deg(u, -8192, 2), "-180.00");
  EXPECT_EQ(deg(u, 8191, 2), "179.98");
  EXPECT_EQ(deg(unitof(360), -1, 0), "-1");
}

TEST(Degrees, LongitudesWrapIntoTheHalfOpenTurn) {
  const struct {
    double units;
    int32_t lon;
  } cases[] = {
      {1296000, 0},        {1296000, 648000},       {1296000, -648000},  {1296000, -648001}, {1296000, 647999},
      {1296000, 1944000},  {1296000, -1944001},     {1296000, INT32_MAX}, {1296000, INT32_MIN}, {361, 180},
      {361, 181},          {361, -180},             {361, -181},         {16384, 8192},      {1, 5},
      {33554431, INT32_MIN}, {33554431, 16777215},  {33554431, 16777216},
  };
  for (const auto& c : cases) {
    const angleunit u = unitof(c.units);
    const int64_t w = scaledlon(u, c.lon);
    EXPECT_EQ(w, wrapunits(c.lon, int64_t(c.units))) << c.units << " " << c.lon;
    EXPECT_TRUE(2 * w >= -u.whole && 2 * w < u.whole);
  }
  // A unit that is not whole: the wrap is exact in the scaled units.
  const angleunit h = unitof(5062.5);
  for (const int32_t lon : {2531, 2532, -2531, -2532, 1000000, -1000000, INT32_MAX, INT32_MIN}) {
    const int64_t w = scaledlon(h, lon);
    EXPECT_TRUE(2 * w >= -h.whole && 2 * w < h.whole) << lon;
    EXPECT_EQ((int64_t(lon) * 2 - w) % h.whole, 0) << lon;
    // The printed degrees agree with a plain computation to the decimals.
    const long double want = std::fmod(std::fmod(lon * 360.0L / 5062.5L + 180, 360) + 360, 360) - 180;
    EXPECT_NEAR(std::strtod(deg(h, w, 6).c_str(), nullptr), double(want), 1e-6) << lon;
  }
}

TEST(Degrees, TrimmedAndInterpolatedForms) {
  const struct {
    const char* in;
    const char* out;
  } trims[] = {{"12.500", "12.5"}, {"-3.000", "-3"}, {"0.000", "0"}, {"180", "180"}, {"-0.010", "-0.01"}, {"100", "100"}};
  for (const auto& t : trims) {
    char buf[NUMCHARS];
    snprintf(buf, sizeof buf, "%s", t.in);
    const int32_t len = trimzeros(buf, int32_t(strlen(buf)));
    EXPECT_EQ(std::string(buf, size_t(len)), t.out);
  }
  char buf[NUMCHARS];
  EXPECT_EQ(std::string(buf, size_t(putdegd(buf, -0.0004, 3))), "0.000");
  EXPECT_EQ(std::string(buf, size_t(putdegd(buf, -0.0006, 3))), "-0.001");
  EXPECT_EQ(std::string(buf, size_t(putdegd(buf, 180, 2))), "180.00");
}

} // namespace

namespace {

// The value of a number without its text is the value its text reads back
// as, bit for bit: for whole units below 2^24 at up to 5 decimals (in
// floating point), at their own decimals in integers, and at 17 to 20
// decimals and for units that are not whole (through the text).
TEST(Degrees, ValuesAreWhatTheirTextReadsBackAs) {
  std::mt19937_64 rng(9);
  for (double units : {360.0, 16384.0, 65536.0, 1296000.0, 33554431.0, 1296000.0 * 1024, 1296000.0 / 128, 5184000.0}) {
    const angleunit u = unitof(units);
    for (int32_t n : {u.decimals, 0, 17, 20}) {
      for (int k = 0; k < 2000; k++) {
        // Small values too, whose text may be a zero.
        const int64_t scaled = k < 100 ? k - 50 : int64_t(rng() % uint64_t(u.whole)) - u.whole / 2;
        char text[NUMCHARS];
        putdeg(text, u, scaled, n);
        ASSERT_EQ(std::bit_cast<uint64_t>(degvalue(u, scaled, n)), std::bit_cast<uint64_t>(strtod(text, nullptr)))
            << units << " " << scaled << " " << n;
        const double d = double(int64_t(rng() % 3600000)) / 10000.0 - 180.0;
        putdegd(text, d, n);
        ASSERT_EQ(std::bit_cast<uint64_t>(degvalued(d, n)), std::bit_cast<uint64_t>(strtod(text, nullptr)))
            << d << " " << n;
      }
    }
  }
}

} // namespace
