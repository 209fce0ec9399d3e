#include <cmath>
#include <gtest/gtest.h>

#include "import/lineunits.h"
#include "import/importsupport.h"

namespace {

std::vector<llrec> units(std::vector<std::pair<double, double>> deg, int32_t shift, bool* ok = nullptr) {
  std::vector<double> lon, lat;
  for (auto [x, y] : deg) lon.push_back(x), lat.push_back(y);
  std::vector<llrec> out;
  size_t bad = 0;
  const bool r = tounits(lon.data(), lat.data(), lon.size(), shift, out, bad);
  if (ok) *ok = r;
  else EXPECT_TRUE(r);
  return out;
}

bool same(const std::vector<llrec>& a, const std::vector<std::pair<int32_t, int32_t>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].lon != b[i].first || a[i].lat != b[i].second) return false;
  return true;
}

TEST(LineUnits, RoundsToNearestWithTiesToEven) {
  // 0.00125 degrees is 4.5 arc-seconds, 0.00375 is 13.5: exact ties.
  const struct {
    const char* deg;
    int32_t shift;
  } cases[] = {{"0.00125", 0}, {"0.00375", 0}, {"-0.00125", 0}, {"-0.00375", 0}, {"0.000625", 1},
               {"0.0003125", 0}, {"12.345678", 3}, {"-179.99999", 10}, {"89.9999999", 10}, {"0.000277", -7}};
  for (const auto& c : cases) {
    const double d = strtod(c.deg, nullptr);
    const std::vector<llrec> u = units({{d, d}}, c.shift);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].lon, unitsofdecimal(c.deg, c.shift)) << c.deg << " at " << c.shift;
    EXPECT_EQ(u[0].lat, unitsofdecimal(c.deg, c.shift)) << c.deg << " at " << c.shift;
  }
}

TEST(LineUnits, StepsGoTheShortWayAcrossTheAntimeridian) {
  // Arc-seconds: half a turn is 648000.
  EXPECT_TRUE(same(units({{179, 0}, {-179, 1}, {-178, 2}}, 0), {{644400, 0}, {651600, 3600}, {655200, 7200}}));
  EXPECT_TRUE(same(units({{-179, 0}, {179, 0}}, 0), {{-644400, 0}, {-651600, 0}}));
  // Exactly half a turn is kept as given, either way.
  EXPECT_TRUE(same(units({{-90, 0}, {90, 0}, {-90, 0}}, 0), {{-324000, 0}, {324000, 0}, {-324000, 0}}));
  // The first point as it comes, also outside [-180, 180).
  EXPECT_TRUE(same(units({{350, 0}, {-5, 0}}, 0), {{1260000, 0}, {1278000, 0}}));
  // A step of more than a whole turn becomes the short one too.
  EXPECT_TRUE(same(units({{0, 0}, {361, 0}}, 0), {{0, 0}, {3600, 0}}));
  // Repeated points stay.
  EXPECT_TRUE(same(units({{1, 1}, {1, 1}}, 0), {{3600, 3600}, {3600, 3600}}));
}

TEST(LineUnits, PointsThatDoNotFitAreRefused) {
  bool ok = true;
  units({{0, 0}, {170, 0}, {-20, 0}, {150, 0}}, 10, &ok); // 510 degrees: 1.88e9 units
  EXPECT_TRUE(ok);
  units({{0, 0}, {170, 0}, {-20, 0}, {150, 0}, {-40, 0}}, 10, &ok); // 680 degrees: over 2^31
  EXPECT_FALSE(ok);
  units({{600, 0}}, 10, &ok);
  EXPECT_FALSE(ok);
  units({{0, std::nan("")}}, 0, &ok);
  EXPECT_FALSE(ok);
  units({{HUGE_VAL, 0}}, 0, &ok);
  EXPECT_FALSE(ok);
}

} // namespace
