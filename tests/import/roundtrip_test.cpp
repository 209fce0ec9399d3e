// The real data through GIS formats and back: each file exported as GeoJSON
// and as a GeoPackage, imported whole (-rings) at its own unit shift, gives
// back the same records, and quarlen makes the same KAVEL bytes of them as of
// the original at every usage setting.
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

#include "import/importsupport.h"
#include "support/cbdwriter.h"

namespace {


class RoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, ThroughGeoJsonAndGeoPackageGivesTheSameKavelBytes) {
  const std::string data = datadir();
  if (data.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  const std::string original = data + "/" + GetParam();
  const cbdcontent source = decodecbd(original);
  ASSERT_TRUE(source.ok);

  // Both exports at once, then both imports at once.
  std::vector<std::future<runresult>> runs;
  const std::string forms[] = {"map.geojson", "map.gpkg"};
  for (const std::string& f : forms)
    runs.push_back(std::async(std::launch::async, [&, f] { return runprogram(QUARLEN_EXPORT_EXE, {original, t.file(f)}); }));
  for (auto& r : runs) ASSERT_EQ(r.get().status, 0);
  runs.clear();
  for (const std::string& f : forms)
    runs.push_back(std::async(std::launch::async, [&, f] {
      return runimport({"-q", "-rings", "-shift", std::to_string(source.shift), t.file(f), t.file(f + ".cbd")});
    }));
  for (auto& r : runs) {
    const runresult res = r.get();
    ASSERT_EQ(res.status, 0) << res.out;
  }

  // The same records, point for point.
  for (const std::string& f : forms) {
    const cbdcontent back = decodecbd(t.file(f + ".cbd"));
    ASSERT_EQ(back.records.size(), source.records.size()) << f;
    size_t differ = 0;
    for (size_t i = 0; i < back.records.size(); i++) {
      // Longitudes at +180 come back as -180: the same place.
      line a = source.records[i].points, b = back.records[i].points;
      const int64_t turn = int64_t(1296000) << source.shift;
      for (auto& p : a)
        if (p.first == turn / 2) p.first = int32_t(-turn / 2);
      for (auto& p : b)
        if (p.first == turn / 2) p.first = int32_t(-turn / 2);
      if (a != b && differ++ < 3) ADD_FAILURE() << f << " record " << i << " differs";
      // The fields that the readers ignore, as the data files fill them
      // (all but the rank, which holds GMT's levels there).
      const cbdentry &x = source.records[i], &y = back.records[i];
      if (x.points == y.points) {
        EXPECT_EQ(std::vector<int32_t>({x.number, x.maxlat, x.minlat, x.maxlon, x.minlon, x.bytes, x.id, x.shortdeltas}),
                  std::vector<int32_t>({y.number, y.maxlat, y.minlat, y.maxlon, y.minlon, y.bytes, y.id, y.shortdeltas}))
            << f << " record " << i;
      }
    }
    EXPECT_EQ(differ, 0u) << f;
  }

  // quarlen on all three at every setting, in parallel.
  const std::string inputs[] = {original, t.file("map.geojson.cbd"), t.file("map.gpkg.cbd")};
  std::vector<std::future<runresult>> convs;
  for (size_t s = 0; s < std::size(datasettings); s++)
    for (size_t k = 0; k < std::size(inputs); k++) {
      const std::string out = t.file("out" + std::to_string(s) + "-" + std::to_string(k) + ".dat");
      convs.push_back(std::async(std::launch::async, [&, s, k, out] {
        return runexe({inputs[k], out, datasettings[s].tol, datasettings[s].maxdist, datasettings[s].units});
      }));
    }
  for (auto& c : convs) EXPECT_EQ(c.get().status, 0);
  for (size_t s = 0; s < std::size(datasettings); s++) {
    const std::vector<uint8_t> want = readbytes(t.file("out" + std::to_string(s) + "-0.dat"));
    ASSERT_FALSE(want.empty());
    for (size_t k = 1; k < std::size(inputs); k++)
      EXPECT_TRUE(readbytes(t.file("out" + std::to_string(s) + "-" + std::to_string(k) + ".dat")) == want)
          << "through " << forms[k - 1] << " at " << datasettings[s].tol << " " << datasettings[s].maxdist << " "
          << datasettings[s].units;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, testing::ValuesIn(datafiles), [](const testing::TestParamInfo<const char*>& i) {
  std::string n = i.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

} // namespace
