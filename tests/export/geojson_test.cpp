// The GeoJSON form: valid JSON, one Feature per string, and every
// coordinate the exact degrees of the point that the reader decoded.
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "export/degrees.h"
#include "export/exportsupport.h"
#include "support/json.h"

namespace {

jvalue loadgeojson(const std::string& path) {
  jvalue doc;
  std::string why;
  EXPECT_TRUE(parsejson(readtext(path), doc, &why)) << path << ": " << why;
  EXPECT_EQ(doc.type, jvalue::OBJECT);
  const jvalue* type = member(doc, "type");
  EXPECT_TRUE(type && type->text == "FeatureCollection");
  return doc;
}

const std::vector<jvalue>& features(const jvalue& doc) {
  static const std::vector<jvalue> none;
  const jvalue* f = member(doc, "features");
  EXPECT_TRUE(f && f->type == jvalue::ARRAY);
  return f ? f->items : none;
}

// Python's parser as a second opinion: it must agree on the counts.
void pythonagrees(const std::string& path, size_t nfeatures, size_t npoints, size_t npositions) {
  if (pythonpath().empty()) return;
  const runresult r = checkwellformed(path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "ok " + std::to_string(nfeatures) + " " + std::to_string(npoints) + " " +
                       std::to_string(npositions) + "\n");
}

// One position: two numbers with the unit's decimals that stand for the
// point: the longitude wrapped into [-180, 180), the latitude as it is.
void checkposition(const jvalue& p, const pt& want, const angleunit& u, const std::string& where) {
  ASSERT_EQ(p.type, jvalue::ARRAY) << where;
  ASSERT_EQ(p.items.size(), 2u) << where;
  for (const jvalue& c : p.items) {
    ASSERT_EQ(c.type, jvalue::NUMBER) << where;
    EXPECT_EQ(decimalsof(c.text), u.decimals) << where << ": " << c.text;
  }
  int64_t lat;
  ASSERT_TRUE(unitsof(p.items[1].text, u, lat)) << where;
  EXPECT_EQ(lat, want.lat) << where << ": " << p.items[1].text;
  const int64_t lon2 = wrapunits(int64_t(want.lon) << u.shift, u.whole);
  int64_t lon;
  ASSERT_TRUE(unitsof(p.items[0].text, u, lon, true)) << where;
  if (u.shift == 0) {
    EXPECT_EQ(lon, lon2) << where << ": " << p.items[0].text;
    EXPECT_EQ(unitsofdouble(p.items[0].text, u), lon2) << where;
  } else {
    // The unit is not whole, nor is the wrapped longitude: within half a unit.
    EXPECT_LE(std::llabs(lon - lon2), int64_t(1) << (u.shift - 1)) << where << ": " << p.items[0].text;
  }
  const double deg = strtod(p.items[0].text.c_str(), nullptr);
  EXPECT_TRUE(deg >= -180 && deg < 180) << where << ": " << p.items[0].text;
}

// The whole file against strings that never cross the antimeridian.
size_t checkfeatures(const std::string& path, const strings& want, const angleunit& u) {
  const jvalue doc = loadgeojson(path);
  const std::vector<jvalue>& fs = features(doc);
  EXPECT_EQ(fs.size(), want.size());
  size_t points = 0;
  for (size_t i = 0; i < fs.size() && i < want.size(); i++) {
    const std::string where = path + " feature " + std::to_string(i);
    const jvalue& f = fs[i];
    EXPECT_EQ(member(f, "type")->text, "Feature");
    const jvalue* props = member(f, "properties");
    const jvalue* geom = member(f, "geometry");
    if (!props || !geom) {
      ADD_FAILURE() << where;
      continue;
    }
    EXPECT_EQ(member(*props, "index")->text, std::to_string(i)) << where;
    EXPECT_EQ(member(*props, "points")->text, std::to_string(want[i].size())) << where;
    const jvalue& coords = *member(*geom, "coordinates");
    if (want[i].size() == 1) {
      // Valid GeoJSON and every feature a line: two equal positions.
      EXPECT_EQ(member(*geom, "type")->text, "LineString") << where;
      EXPECT_EQ(coords.items.size(), 2u) << where;
      for (size_t k = 0; k < coords.items.size(); k++) checkposition(coords.items[k], want[i][0], u, where);
    } else {
      EXPECT_EQ(member(*geom, "type")->text, "LineString") << where;
      EXPECT_EQ(coords.items.size(), want[i].size()) << where;
      for (size_t k = 0; k < coords.items.size() && k < want[i].size(); k++)
        checkposition(coords.items[k], want[i][k], u, where + " point " + std::to_string(k));
    }
    points += want[i].size();
  }
  return points;
}

// Random strings whose steps never cross the antimeridian: a walk that
// turns back at the edges of [-U/2, U/2), often touching -U/2 itself, with
// repeated points and one-point strings.
strings walks(uint32_t seed, int32_t units, int count) {
  std::mt19937 rng(seed);
  const int32_t half = units / 2, step = std::max(1, units / 8);
  strings ss;
  for (int s = 0; s < count; s++) {
    std::vector<pt> line;
    const int n = s % 5 == 0 ? 1 : 2 + int(rng() % 30);
    int32_t lon = s % 3 == 0 ? -half : int32_t(rng() % uint32_t(units)) - half;
    int32_t lat = int32_t(rng() % uint32_t(units / 2 + 1)) - units / 4;
    for (int i = 0; i < n; i++) {
      line.push_back({lon, lat});
      if (rng() % 8 == 0) continue; // a repeated point
      lon += int32_t(rng() % uint32_t(2 * step + 1)) - step;
      if (lon < -half) lon = -half;
      if (2 * lon >= units) lon = (units - 1) / 2;
      lat += int32_t(rng() % 21) - 10;
    }
    ss.push_back(line);
  }
  return ss;
}

TEST(GeoJson, KavelFilesGiveTheDecodedPointsExactly) {
  tempdir t;
  for (const int32_t units : {360, 361, 16384, 65536, 1296000, 3599999, 33554431}) {
    const std::string dat = t.file("in.dat"), out = t.file("out.geojson");
    writestrings(dat, walks(uint32_t(units), units, 60), units);
    const strings decoded = kavelstrings(dat);
    ASSERT_GT(decoded.size(), 40u);
    const runresult r = runexport({dat, out});
    ASSERT_EQ(r.status, 0) << r.out;
    angleunit u{};
    ASSERT_TRUE(makeunit(units, u));
    const size_t points = checkfeatures(out, decoded, u);
    pythonagrees(out, decoded.size(), points, points);
  }
}

// Strings for a CBD file of that many units per turn: raw longitudes whole
// turns away from [-180, 180), as CBD files may hold, each string within a
// quarter turn of 0 after wrapping so that none crosses the antimeridian.
strings farstrings(double units) {
  const auto at = [units](double turns, double frac) { return int32_t(std::llround((turns + frac) * units)); };
  return {{{at(-1, -0.2), 0}, {at(-1, -0.1), at(0, 0.1)}, {at(-1, 0.15), at(0, 0.25)}},
          {{at(2, 0.2), at(0, -0.25)}, {at(2, 0.21), at(0, -0.2)}},
          {{at(1, 0.24), at(0, 0.01)}},
          {{at(-3, 0), 5}, {at(-3, 0) + 1, 6}, {at(-3, 0) + 1, 6}}, // a repeated point stays
          {{0, 2000000000}, {1, 2000000001}},                      // latitudes as they come
          {{0, -2000000000}}};
}

TEST(GeoJson, CbdFilesGiveTheDecodedPointsExactly) {
  const struct {
    cbdlayout layout;
    double units;
  } cases[] = {
      {{}, 1296000},
      {{.bigendian = true}, 1296000},
      {{.newversion = true, .shift = 2, .latbias = -1000, .lonbias = 2500}, 5184000},
      {{.newversion = true, .bigendian = true, .shift = 3, .latbias = 250000, .lonbias = -1300000}, 10368000},
      {{.newversion = true, .shift = -1}, 648000},
      {{.newversion = true, .shift = -8}, 5062.5},
  };
  tempdir t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    const strings ss = farstrings(c.units);
    const std::string in = t.file("in.cbd"), out = t.file("out.geojson");
    writebytes(in, cbdfile(ss, c.layout));
    const runresult r = runexport({in, out});
    ASSERT_EQ(r.status, 0) << r.out;
    angleunit u{};
    ASSERT_TRUE(makeunit(c.units, u));
    const size_t points = checkfeatures(out, ss, u);
    pythonagrees(out, ss.size(), points, points);
  }
}

TEST(GeoJson, AntimeridianCrossingsBecomeMultiLineStrings) {
  tempdir t;
  // Tenths of a degree.
  writestrings(t.file("x.dat"),
                 {pts({{1790, 100}, {-1797, 101}}), pts({{1790, 0}, {1800, 20}}), pts({{-1000, 5}}),
                  pts({{1700, 0}, {-1700, 0}, {1700, 200}}), pts({{-900, 0}, {900, 0}})},
                 3600);
  ASSERT_EQ(runexport({t.file("x.dat"), t.file("x.geojson")}).status, 0);
  const std::string text = readtext(t.file("x.geojson"));
  const char* const want[] = {
      // 179.0 to 180.3: the line is crossed 1.0 of 1.3 degrees along.
      "{\"type\":\"Feature\",\"properties\":{\"index\":0,\"points\":2},\"geometry\":{\"type\":\"MultiLineString\","
      "\"coordinates\":[[[179.0,10.0],[180.0,10.1]],[[-180.0,10.1],[-179.7,10.1]]]}}",
      // A point at 180 reads back as -180, and a string that arrives there
      // from the west ends at 180: one LineString.
      "{\"type\":\"Feature\",\"properties\":{\"index\":1,\"points\":2},\"geometry\":{\"type\":\"LineString\","
      "\"coordinates\":[[179.0,0.0],[180.0,2.0]]}}",
      "{\"type\":\"Feature\",\"properties\":{\"index\":2,\"points\":1},\"geometry\":{\"type\":\"LineString\","
      "\"coordinates\":[[-100.0,0.5],[-100.0,0.5]]}}",
      "{\"type\":\"Feature\",\"properties\":{\"index\":3,\"points\":3},\"geometry\":{\"type\":\"MultiLineString\","
      "\"coordinates\":[[[170.0,0.0],[180.0,0.0]],[[-180.0,0.0],[-170.0,0.0],[-180.0,10.0]],[[180.0,10.0],[170.0,20.0]]]}}",
      // Exactly half a turn is not cut.
      "{\"type\":\"Feature\",\"properties\":{\"index\":4,\"points\":2},\"geometry\":{\"type\":\"LineString\","
      "\"coordinates\":[[-90.0,0.0],[90.0,0.0]]}}",
  };
  std::string lines = "{\"type\":\"FeatureCollection\",\"features\":[\n";
  for (size_t i = 0; i < std::size(want); i++) lines += std::string(want[i]) + (i + 1 < std::size(want) ? ",\n" : "\n");
  lines += "]}\n";
  EXPECT_EQ(text, lines);
  jvalue doc;
  std::string why;
  EXPECT_TRUE(parsejson(text, doc, &why)) << why;
  pythonagrees(t.file("x.geojson"), 5, 10, 16);
}

TEST(GeoJson, EmptyFilesGiveAnEmptyCollection) {
  tempdir t;
  writestrings(t.file("e.dat"), {}, 360);
  writebytes(t.file("e.cbd"), cbdfile(strings{}, {}));
  for (const char* in : {"e.dat", "e.cbd"}) {
    ASSERT_EQ(runexport({t.file(in), t.file("e.geojson")}).status, 0) << in;
    EXPECT_EQ(readtext(t.file("e.geojson")), "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
    EXPECT_TRUE(features(loadgeojson(t.file("e.geojson"))).empty());
    pythonagrees(t.file("e.geojson"), 0, 0, 0);
  }
}

} // namespace
