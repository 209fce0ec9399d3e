// The importer on sources that GDAL itself writes: each must give back the
// points that the test works out from the degrees it put in.
#include <array>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/programinfo.h"
#include "import/importsupport.h"
#include "support/cbdwriter.h"

namespace fs = std::filesystem;

namespace {

// The lines of the CBD file that an import of src makes (-q, -rings and the
// extra arguments), after checking that it succeeded and wrote the new
// version. Every ring and line is whole, so that every point read is seen.
std::vector<line> imported(const tempdir& t, const std::string& src, std::vector<std::string> extra = {},
                           int32_t shift = 3) {
  std::vector<std::string> args{"-q", "-rings"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(src);
  args.push_back(t.file("out.cbd"));
  const runresult r = runimport(args);
  EXPECT_EQ(r.status, 0) << r.out;
  const cbdcontent c = decodecbd(t.file("out.cbd"));
  EXPECT_TRUE(c.ok);
  EXPECT_TRUE(c.newversion && !c.bigendian);
  EXPECT_EQ(c.shift, shift);
  EXPECT_EQ(c.latbias, 0);
  EXPECT_EQ(c.lonbias, 0);
  return cbdlines(c);
}

// A line from "lon lat" decimal pairs at the shift.
line expect(std::initializer_list<std::pair<const char*, const char*>> degs, int32_t shift = 3) {
  line l;
  for (const auto& [lon, lat] : degs) l.push_back({unitsofdecimal(lon, shift), unitsofdecimal(lat, shift)});
  return l;
}

const char* const linesjson = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"kind":"coast"},"geometry":{"type":"LineString","coordinates":[[10.5,20.25],[10.5001,20.2502],[-3.1234,-45.9876]]}},
{"type":"Feature","properties":{"kind":"river"},"geometry":{"type":"MultiLineString","coordinates":[[[1,2],[1.0002,2.0003]],[[5,6],[5,6],[7.5,-8.5]]]}},
{"type":"Feature","properties":{"kind":"river"},"geometry":{"type":"LineString","coordinates":[[179.5,0],[-179.5,0.5],[-178.25,1],[179.75,1.5]]}}
]})";

std::vector<line> lineswant(int32_t shift = 3) {
  std::vector<line> w = {
      expect({{"10.5", "20.25"}, {"10.5001", "20.2502"}, {"-3.1234", "-45.9876"}}, shift),
      expect({{"1", "2"}, {"1.0002", "2.0003"}}, shift),
      expect({{"5", "6"}, {"5", "6"}, {"7.5", "-8.5"}}, shift),
      // Across the antimeridian and back: the true steps of 1, 1.25 and
      // -2 degrees, with no whole turn in them.
      expect({{"179.5", "0"}, {"180.5", "0.5"}, {"181.75", "1"}, {"179.75", "1.5"}}, shift),
  };
  return w;
}

TEST(Import, EveryFormatGivesTheSourcesPoints) {
  tempdir t;
  writetext(t.file("src.geojson"), linesjson);
  const struct {
    const char* driver;
    const char* name;
  } formats[] = {
      {"GeoJSON", "lines.geojson"}, {"ESRI Shapefile", "lines.shp"}, {"GPKG", "lines.gpkg"}, {"FlatGeobuf", "lines.fgb"}};
  for (const auto& f : formats) {
    ogr2ogr({"-f", f.driver, t.file(f.name), t.file("src.geojson")});
    EXPECT_EQ(imported(t, t.file(f.name)), lineswant()) << f.driver;
  }
  // Other shifts, the coarsest and the finest taken.
  for (int32_t shift : {-7, 0, 5, 10})
    EXPECT_EQ(imported(t, t.file("lines.gpkg"), {"-shift", std::to_string(shift)}, shift), lineswant(shift)) << shift;
}

TEST(Import, SummaryAndTheFieldsThatReadersIgnore) {
  tempdir t;
  writetext(t.file("src.geojson"), R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[2,3],[3,3],[2,2]]]}},
{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{},"geometry":null},
{"type":"Feature","properties":{},"geometry":{"type":"MultiPolygon","coordinates":[[[[20,20],[21,20],[21,21],[20,20]]],[[[-30,-40],[-30,-41],[-31,-41],[-30,-40]]]]}},
{"type":"Feature","properties":{},"geometry":{"type":"GeometryCollection","geometries":[{"type":"MultiPoint","coordinates":[[1,1],[2,2]]},{"type":"LineString","coordinates":[[-1.5,-2.5],[-1.25,-2.75]]}]}}
]})");
  ogr2ogr({"-f", "GPKG", t.file("poly.gpkg"), t.file("src.geojson"), "-nln", "shapes"});
  // Cut into arcs (nothing meets here but the lines' ends), then whole.
  runresult r = runimport({t.file("poly.gpkg"), t.file("p.CBD"), "-shift", "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, t.file("poly.gpkg") + ": 1 layer, 5 features, 4 rings, 1 line -> 5 arcs, 19 -> 19 points; skipped 2 point geometries, 1 empty geometry\n" +
                       t.file("p.CBD") + ": 5 records, unit shift 0 (1296000 units per turn, 30.9 m at the equator)\n");
  const std::vector<uint8_t> asarcs = readbytes(t.file("p.CBD"));
  r = runimport({t.file("poly.gpkg"), t.file("p.CBD"), "-shift", "0", "-rings"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, t.file("poly.gpkg") + ": 1 layer, 5 features, 5 strings, 19 points; skipped 2 point geometries, 1 empty geometry\n" +
                       t.file("p.CBD") + ": 5 records, unit shift 0 (1296000 units per turn, 30.9 m at the equator)\n");
  // No ring here meets another, so each is one closed arc from its start.
  EXPECT_EQ(readbytes(t.file("p.CBD")), asarcs);
  const cbdcontent c = decodecbd(t.file("p.CBD"));
  ASSERT_EQ(c.records.size(), 5u);
  // Every ring is one closed string; outer rings rank 1, holes rank 2.
  const std::vector<line> want = {
      expect({{"0", "0"}, {"10", "0"}, {"10", "10"}, {"0", "10"}, {"0", "0"}}, 0),
      expect({{"2", "2"}, {"2", "3"}, {"3", "3"}, {"2", "2"}}, 0),
      expect({{"20", "20"}, {"21", "20"}, {"21", "21"}, {"20", "20"}}, 0),
      expect({{"-30", "-40"}, {"-30", "-41"}, {"-31", "-41"}, {"-30", "-40"}}, 0),
      expect({{"-1.5", "-2.5"}, {"-1.25", "-2.75"}}, 0),
  };
  EXPECT_EQ(cbdlines(c), want);
  const int16_t levels[] = {1, 2, 1, 1, 1};
  size_t at = 52 + 28 * want.size();
  for (size_t i = 0; i < c.records.size(); i++) {
    const cbdentry& e = c.records[i];
    EXPECT_EQ(e.number, int32_t(i + 1));
    EXPECT_EQ(e.id, int32_t(i + 1));
    EXPECT_EQ(e.level, levels[i]) << i;
    int32_t maxlat = INT32_MIN, minlat = INT32_MAX, maxlon = INT32_MIN, minlon = INT32_MAX;
    for (auto [lon, lat] : e.points) {
      maxlat = std::max(maxlat, lat), minlat = std::min(minlat, lat);
      maxlon = std::max(maxlon, lon), minlon = std::min(minlon, lon);
    }
    EXPECT_EQ(std::vector<int32_t>({e.maxlat, e.minlat, e.maxlon, e.minlon}),
              std::vector<int32_t>({maxlat, minlat, maxlon, minlon})) << i;
    // Records follow the directory in order, each its byte count long;
    // steps of whole degrees at arc-seconds need the long form.
    EXPECT_EQ(e.offset, int32_t(at)) << i;
    EXPECT_EQ(e.bytes, 16 + 2 * e.shortdeltas + 8 * e.longdeltas) << i;
    at += size_t(e.bytes);
  }
  EXPECT_EQ(c.diroffset, 52);
  EXPECT_EQ(fs::file_size(t.file("p.CBD")), at);
}

TEST(Import, ShortDeltasWheneverTheyFit) {
  tempdir t;
  // At shift 0 one unit is an arc-second: steps of -64 .. 63 units in
  // longitude and -128 .. 127 in latitude are short, one more is long.
  writetext(t.file("s.csv"), "id,WKT\n1,\"LINESTRING(0 0,0.0175 0.0352777777777778,0 0,-0.0177777777777778 -0.0355555555555556,0 0,0.0177777777777778 0,0 0.0358333333333333)\"\n");
  ogr2ogr({"-f", "FlatGeobuf", "-a_srs", "EPSG:4326", t.file("s.fgb"), t.file("s.csv")});
  ASSERT_EQ(imported(t, t.file("s.fgb"), {"-shift", "0"}, 0),
            std::vector<line>({{{0, 0}, {63, 127}, {0, 0}, {-64, -128}, {0, 0}, {64, 0}, {0, 129}}}));
  const cbdcontent c = decodecbd(t.file("out.cbd"));
  EXPECT_EQ(c.records[0].shortdeltas, 3);
  EXPECT_EQ(c.records[0].longdeltas, 3);
}

TEST(Import, LongLinesBecomeRecordsThatShareTheirEnds) {
  tempdir t;
  // 70001 points: 32767 + 32767 + 4466 deltas.
  std::string csv = "id,WKT\n1,\"LINESTRING(";
  line want;
  for (int i = 0; i <= 70000; i++) {
    char lon[16], lat[16];
    snprintf(lon, sizeof lon, "0.%03d", i % 1000);
    snprintf(lat, sizeof lat, "%d.%02d", i / 100000, i / 1000 % 100);
    csv.append(i ? "," : "").append(lon).append(" ").append(lat);
    want.push_back({unitsofdecimal(lon, 3), unitsofdecimal(lat, 3)});
  }
  csv += ")\"\n";
  writetext(t.file("long.csv"), csv);
  ogr2ogr({"-f", "GPKG", "-a_srs", "EPSG:4326", t.file("long.gpkg"), t.file("long.csv")});
  const std::vector<line> got = imported(t, t.file("long.gpkg"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 32768u);
  EXPECT_EQ(got[1].size(), 32768u);
  EXPECT_EQ(got[2].size(), 4467u);
  line joined = got[0];
  for (size_t k = 1; k < got.size(); k++) {
    EXPECT_EQ(got[k].front(), got[k - 1].back());
    joined.insert(joined.end(), got[k].begin() + 1, got[k].end());
  }
  EXPECT_EQ(joined, want);
}

// Inverse spherical Mercator, independently of PROJ.
std::pair<int32_t, int32_t> frommercator(double x, double y) {
  const double r = 6378137.0, pi = 3.14159265358979323846;
  const double lon = x / r * 180 / pi, lat = (2 * std::atan(std::exp(y / r)) - pi / 2) * 180 / pi;
  return {int32_t(std::nearbyint(lon * 28800)), int32_t(std::nearbyint(lat * 28800))};
}

TEST(Import, ProjectedSourcesComeBackToLongitudeAndLatitude) {
  tempdir t;
  // West to east, so that no step is more than half a turn.
  const double pts[][2] = {{-15000000, -8000000}, {-5555555.5, 7654321}, {0, 0}, {1000000, 2000000}, {20037508.342789244, 100}};
  std::string wkt = "LINESTRING(";
  line want;
  for (const auto& p : pts) {
    char s[80];
    snprintf(s, sizeof s, "%s%.17g %.17g", want.empty() ? "" : ",", p[0], p[1]);
    wkt += s;
    want.push_back(frommercator(p[0], p[1]));
  }
  writetext(t.file("m.csv"), "id,WKT\n1,\"" + wkt + ")\"\n");
  ogr2ogr({"-f", "GPKG", "-a_srs", "EPSG:3857", t.file("m.gpkg"), t.file("m.csv")});
  EXPECT_EQ(imported(t, t.file("m.gpkg")), std::vector<line>{want});
}

TEST(Import, CurvesAreMadeLinearAndZAndMDropped) {
  tempdir t;
  writetext(t.file("c.csv"),
            "id,WKT\n1,\"CIRCULARSTRING(0 0,1 1,2 0)\"\n2,\"LINESTRING ZM (1 2 3 4,5 6 7 8)\"\n3,\"POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))\"\n");
  ogr2ogr({"-f", "GPKG", "-a_srs", "EPSG:4326", "-nlt", "GEOMETRY", "-dim", "XYZM", t.file("c.gpkg"), t.file("c.csv")});
  const std::vector<line> got = imported(t, t.file("c.gpkg"), {"-shift", "0"}, 0);
  ASSERT_EQ(got.size(), 3u);
  // The arc from (0,0) through (1,1) to (2,0): its ends, and every point on
  // the circle of radius 1 around (1,0), within a unit.
  ASSERT_GT(got[0].size(), 8u);
  EXPECT_EQ(got[0].front(), std::make_pair(0, 0));
  EXPECT_EQ(got[0].back(), std::make_pair(7200, 0));
  for (auto [lon, lat] : got[0]) EXPECT_NEAR(std::hypot(lon - 3600.0, lat), 3600.0, 1.0);
  EXPECT_EQ(got[1], expect({{"1", "2"}, {"5", "6"}}, 0));
  EXPECT_EQ(got[2], expect({{"0", "0"}, {"1", "0"}, {"1", "1"}, {"0", "0"}}, 0));
}

TEST(Import, LayersAreChosenAndFiltered) {
  tempdir t;
  writetext(t.file("a.geojson"), linesjson);
  writetext(t.file("b.geojson"), R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"kind":"border"},"geometry":{"type":"LineString","coordinates":[[-60,-30],[-61,-31]]}}]})");
  ogr2ogr({"-f", "GPKG", t.file("two.gpkg"), t.file("a.geojson"), "-nln", "water"});
  ogr2ogr({"-f", "GPKG", "-update", t.file("two.gpkg"), t.file("b.geojson"), "-nln", "borders"});
  const std::vector<line> a = lineswant(), b = {expect({{"-60", "-30"}, {"-61", "-31"}})};
  const auto cat = [](std::vector<line> x, const std::vector<line>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const struct {
    std::vector<std::string> args;
    std::vector<line> want;
  } cases[] = {
      {{}, cat(a, b)},
      {{"-l", "borders"}, b},
      {{"-l", "borders", "-l", "water"}, cat(b, a)},
      {{"-where", "kind = 'river'"}, {a[1], a[2], a[3]}},
      {{"-l", "water", "-where", "kind <> 'river'"}, {a[0]}},
      {{"-where", "kind = 'border' OR kind = 'coast'"}, {a[0], b[0]}},
  };
  for (const auto& c : cases) EXPECT_EQ(imported(t, t.file("two.gpkg"), c.args), c.want) << testing::PrintToString(c.args);
}

TEST(Import, WithoutACrsLongitudeAndLatitudeAreTaken) {
  tempdir t;
  writetext(t.file("n.csv"), "id,WKT\n1,\"LINESTRING(-180 -90,0 90,179.5 0,359.5 -10)\"\n");
  ogr2ogr({"-f", "ESRI Shapefile", t.file("n.shp"), t.file("n.csv")});
  ASSERT_FALSE(fs::exists(t.file("n.prj")));
  EXPECT_EQ(imported(t, t.file("n.shp")),
            std::vector<line>({expect({{"-180", "-90"}, {"0", "90"}, {"179.5", "0"}, {"359.5", "-10"}})}));
}

// Every bad source: one line, status 1, no output and no temporary file,
// an earlier output untouched.
TEST(Import, BadInputEndsWithOneLineAndLeavesTheOutputAlone) {
  tempdir t;
  writetext(t.file("a.geojson"), linesjson);
  ogr2ogr({"-f", "GPKG", t.file("two.gpkg"), t.file("a.geojson"), "-nln", "water"});
  ogr2ogr({"-f", "GPKG", "-update", t.file("two.gpkg"), t.file("a.geojson"), "-nln", "coast"});
  writetext(t.file("text.geojson"), "not a map at all\n");
  // A Czech cadastral exchange file's header and nothing more: that
  // driver takes it up and then fails to open it.
  writetext(t.file("header.vfk"), "&HVERZE;\"3.0\"\n&HCODEPAGE;\"WE8ISO8859P2\"\n&K\n");
  writetext(t.file("points.geojson"),
            R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}}]})");
  writetext(t.file("far.csv"), "id,WKT\n1,\"LINESTRING(0 0,500000 4000000)\"\n");
  writetext(t.file("eng.csv"), "id,WKT\n1,\"LINESTRING(0 0,1 1)\"\n");
  ogr2ogr({"-f", "GPKG", "-a_srs",
           "ENGCRS[\"local\",EDATUM[\"x\"],CS[Cartesian,2],AXIS[\"x\",east,LENGTHUNIT[\"metre\",1]],AXIS[\"y\",north,LENGTHUNIT[\"metre\",1]]]",
           t.file("eng.gpkg"), t.file("eng.csv")});
  // A projected point that no place on the Earth has (it once held the
  // transformation for ever).
  writetext(t.file("out3857.geojson"),
            R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3857"}},"features":[{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0],[1e200,1000]]}}]})");
  // Latitudes beyond the poles, as WGS 84 degrees taken as they are and
  // as EPSG:4326 with latitude first.
  writetext(t.file("pole.geojson"),
            R"({"type":"FeatureCollection","features":[{"type":"Feature","id":3,"properties":{},"geometry":{"type":"LineString","coordinates":[[10,20],[10,1000]]}},{"type":"Feature","id":4,"properties":{},"geometry":{"type":"LineString","coordinates":[[10,20],[11,21]]}}]})");
  writetext(t.file("south.csv"), "id,WKT\n1,\"LINESTRING(0 0,30 -90.5)\"\n");
  ogr2ogr({"-f", "GML", "-a_srs", "EPSG:4326", "-dsco", "FORMAT=GML3", t.file("south.gml"), t.file("south.csv")});
  // Round the globe twice: past 2^31 units at shift 10.
  writetext(t.file("round.geojson"),
            R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0],[170,0],[-20,0],[150,0],[-40,0],[130,0]]}}]})");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      // The system's reason, whatever its words: GDAL has nothing to say
      // of a file that is not there.
      {{t.file("nosuch.gpkg")}, "ERROR: can't open " + t.file("nosuch.gpkg") + ": "},
      {{t.file("text.geojson")}, "ERROR: can't open " + t.file("text.geojson") + " as vector data: "},
      {{t.file("header.vfk")}, "ERROR: can't open " + t.file("header.vfk") + " as vector data: "},
      {{"-l", "rivers", t.file("two.gpkg")}, "ERROR: " + t.file("two.gpkg") + " has no layer rivers (its layers: water, coast)"},
      {{"-where", "depth > 3", t.file("two.gpkg")}, "ERROR: -where rejected for layer water: "},
      {{t.file("eng.gpkg")}, "ERROR: layer eng: its CRS can't be transformed to WGS 84 ("},
      {{t.file("out3857.geojson")}, "ERROR: layer out3857: a point lies too far out to be on the Earth (9.9999999999999997e+199, 1000)"},
      {{t.file("far.csv")}, "ERROR: layer far has no CRS and its coordinates are not longitude/latitude (500000, 4000000)"},
      {{"-shift", "10", t.file("round.geojson")}, "ERROR: layer round: a point (-40, 0) doesn't fit 32 bits at -shift 10"},
      {{t.file("points.geojson")}, "ERROR: " + t.file("points.geojson") + " has no line or polygon ring (1 layer, 1 feature; skipped 1 point geometry)"},
      {{t.file("pole.geojson")}, "ERROR: layer pole, feature 3: a point (10, 1000) has a latitude beyond -90 .. 90\n"},
      {{t.file("south.gml")}, "ERROR: layer south, feature 0: a point (30, -90.5) has a latitude beyond -90 .. 90\n"},
      {{"-arcs", "shared", t.file("a.geojson")}, "ERROR: " + t.file("a.geojson") + " has no arc that two rings or lines share"},
  };
  for (const auto& c : cases) {
    writetext(t.file("out.cbd"), "earlier");
    const auto before = folderlist(t.path);
    std::vector<std::string> args = c.args;
    args.push_back(t.file("out.cbd"));
    const runresult r = runimport(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.out.starts_with(c.says)) << r.out;
    // The reason is the source's, never an option the program gave a
    // driver that had no use for it.
    EXPECT_EQ(r.out.find("open option"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(readbytes(t.file("out.cbd")), std::vector<uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(folderlist(t.path), before);
    // And no OUTFILE where there was none.
    fs::remove(t.file("out.cbd"));
    EXPECT_EQ(runimport(args).status, 1);
    EXPECT_FALSE(fs::exists(t.file("out.cbd")));
  }
}

// A point on the WGS 84 ellipsoid's surface, or above it, in Earth-centred
// coordinates (EPSG:4978), worked out here from the ellipsoid's figures.
std::array<double, 3> geocentric(double lon, double lat, double h) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f), r = 3.14159265358979323846 / 180;
  const double n = a / std::sqrt(1 - e2 * std::sin(lat * r) * std::sin(lat * r));
  return {(n + h) * std::cos(lat * r) * std::cos(lon * r), (n + h) * std::cos(lat * r) * std::sin(lon * r),
          (n * (1 - e2) + h) * std::sin(lat * r)};
}

TEST(Import, GeocentricSourcesTakeZIntoTheTransformation) {
  tempdir t;
  // West to east, so that no step is more than half a turn.
  const double pts[][3] = {{-70, -33.5, 4000}, {10.5, 45.25, 0}, {120, 60, 100}, {179, 0, -50}};
  std::string wkt = "LINESTRING Z (";
  for (const auto& p : pts) {
    const auto g = geocentric(p[0], p[1], p[2]);
    char s[120];
    snprintf(s, sizeof s, "%s%.17g %.17g %.17g", &p == pts ? "" : ",", g[0], g[1], g[2]);
    wkt += s;
  }
  writetext(t.file("g.csv"), "id,WKT\n1,\"" + wkt + ")\"\n");
  ogr2ogr({"-f", "GPKG", "-a_srs", "EPSG:4978", t.file("g.gpkg"), t.file("g.csv")});
  const std::vector<line> got = imported(t, t.file("g.gpkg"), {"-shift", "0"}, 0);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 4u);
  for (size_t k = 0; k < 4; k++) {
    EXPECT_NEAR(got[0][k].first, pts[k][0] * 3600, 1) << k;
    EXPECT_NEAR(got[0][k].second, pts[k][1] * 3600, 1) << k;
  }
}

TEST(Import, TheSourceIsOnlyRead) {
  // A GML file without its schema: GDAL would guess one and write it
  // beside the file as a .gfs. Gzip'd, the GML driver opened with its
  // defaults reads it through and leaves an index of it beside it
  // (.properties).
  for (const std::string name : {"small.gml", "small.gml.gz"}) {
    tempdir t;
    writetext(t.file("small.csv"), "id,WKT\n1,\"LINESTRING(1 2,3 4)\"\n");
    const std::string gml = name.ends_with(".gz") ? "/vsigzip/" + t.file(name) : t.file(name);
    ogr2ogr({"-f", "GML", "-a_srs", "EPSG:4326", "-dsco", "XSISCHEMA=OFF", gml, t.file("small.csv")});
    ASSERT_FALSE(fs::exists(t.file("small.xsd"))) << name;
    const auto before = folderlist(t.path);
    const runresult r = runimport({"-q", t.file(name), t.file("sub.cbd")});
    ASSERT_EQ(r.status, 0) << name << ": " << r.out;
    auto after = before;
    after.push_back("sub.cbd");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(folderlist(t.path), after) << name;
    EXPECT_EQ(cbdlines(decodecbd(t.file("sub.cbd"))), std::vector<line>{expect({{"1", "2"}, {"3", "4"}})}) << name;
  }
}

TEST(Import, SourcesThatAreNotRegularFilesAreRefusedAtOnce) {
  // A FIFO would hold the run until something wrote to it, a device give
  // what is no map: the source itself, a file of a Shapefile's set, a
  // file in a folder that is the source. One line naming the file, and
  // nothing written.
  tempdir t;
  writetext(t.file("a.geojson"), linesjson);
  ASSERT_EQ(mkfifo(t.file("f.geojson").c_str(), 0600), 0);
  ogr2ogr({"-f", "ESRI Shapefile", t.file("s.shp"), t.file("a.geojson")});
  fs::remove(t.file("s.dbf"));
  ASSERT_EQ(mkfifo(t.file("s.dbf").c_str(), 0600), 0);
  fs::create_directory(t.file("dir"));
  ogr2ogr({"-f", "ESRI Shapefile", t.file("dir/ok.shp"), t.file("a.geojson")});
  ASSERT_EQ(mkfifo(t.file("dir/pipe.shp").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockname = t.file("k.gpkg");
  ASSERT_LT(sockname.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, sockname.c_str(), sockname.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const struct {
    std::string source, names;
  } cases[] = {
      {t.file("f.geojson"), t.file("f.geojson")},
      {t.file("s.shp"), t.file("s.dbf")},
      {t.file("dir"), t.file("dir") + "/pipe.shp"},
      {t.file("k.gpkg"), t.file("k.gpkg")},
      {"/dev/null", "/dev/null"},
  };
  for (const auto& c : cases) {
    const auto before = folderlist(t.path);
    const runresult r = runimport({c.source, t.file("out.cbd")});
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_TRUE(r.out.starts_with("ERROR: can't open " + c.source + ": ")) << r.out;
    EXPECT_NE(r.out.find(c.names + (c.names == c.source ? ": " : " ")), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(folderlist(t.path), before) << c.source;
  }
  close(sock);
}

TEST(Import, AnOutputThatCannotBeWrittenSaysWhy) {
  tempdir t;
  writetext(t.file("a.geojson"), linesjson);
  const runresult r = runimport({"-q", t.file("a.geojson"), t.file("nosuch/out.cbd")});
  EXPECT_EQ(r.status, 1);
  // The system's reason after the name, in whatever words it has.
  const std::string head = "ERROR: can't write " + t.file("nosuch/out.cbd") + ": ";
  EXPECT_TRUE(r.out.starts_with(head) && r.out.size() > head.size() + 1 && r.out.ends_with("\n")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(folderlist(t.path), std::vector<std::string>{"a.geojson"});
}

TEST(Import, Arguments) {
  tempdir t;
  writetext(t.file("a.geojson"), linesjson);
  const std::string a = t.file("a.geojson");
  const std::string morehelp = "For more, see: quarlen-import --help\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says; // the start of what is printed
  } cases[] = {
      // A wrong count of names: one line, and where to read more.
      {{}, 2, "ERROR: quarlen-import takes SOURCE OUTFILE.CBD; 0 names given\n" + morehelp},
      {{a}, 2, "ERROR: quarlen-import takes SOURCE OUTFILE.CBD; 1 name given\n" + morehelp},
      {{a, t.file("x.cbd"), t.file("y.cbd")}, 2, "ERROR: quarlen-import takes SOURCE OUTFILE.CBD; 3 names given\n" + morehelp},
      {{a, t.file("x.dat")}, 2, "ERROR: " + t.file("x.dat") + " must end in .cbd\n"},
      {{a, t.file("cbd")}, 2, "ERROR: " + t.file("cbd") + " must end in .cbd\n"},
      {{"-shift", "11", a, t.file("x.cbd")}, 2, "ERROR: -shift must be a whole number from -7 to 10: 11\n"},
      {{"-shift", "2.5", a, t.file("x.cbd")}, 2, "ERROR: -shift must be a whole number from -7 to 10: 2.5\n"},
      {{"-shift", "-8", a, t.file("x.cbd")}, 2, "ERROR: -shift must be a whole number from -7 to 10: -8\n"},
      {{"-nosuch", a, t.file("x.cbd")}, 2, "ERROR: unknown option -nosuch (see --help)\n"},
      {{a, t.file("x.cbd"), "-l"}, 2, "ERROR: -l needs a value\n"},
      {{a, t.file("x.cbd"), "-arcs"}, 2, "ERROR: -arcs needs a value\n"},
      {{"-arcs", "some", a, t.file("x.cbd")}, 2, "ERROR: -arcs must be all, shared or single: some\n"},
      {{"-arcs", "shared", "-rings", a, t.file("x.cbd")}, 2, "ERROR: -arcs and -rings exclude each other\n"},
      {{"--help"}, 0, "Usage: quarlen-import [OPTIONS] SOURCE OUTFILE.CBD"},
      {{a, "--version"}, 0, std::string("quarlen-import ") + VERSION + " (GDAL "},
  };
  for (const auto& c : cases) {
    const runresult r = runimport(c.args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args) << r.out;
    EXPECT_TRUE(r.out.starts_with(c.says)) << r.out;
  }
  EXPECT_EQ(folderlist(t.path), std::vector<std::string>({"a.geojson"}));
  // Options go before, between or after the names; the ending in any case.
  EXPECT_EQ(runimport({a, "-q", t.file("x.CbD"), "-shift", "0"}).status, 0);
  EXPECT_EQ(decodecbd(t.file("x.CbD")).shift, 0);
}

} // namespace
