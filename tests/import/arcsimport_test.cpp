// The importer's arcs on polygons that GDAL writes: countries with wiggling
// borders, a lake with an island, a ring that touches another at one vertex,
// a line that crosses itself. Every segment of the rings is written once,
// the shared ones exactly, -rings writes the rings as they are, and after
// quarlen neighbours still meet at the arcs' ends.
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "import/importsupport.h"
#include "support/cbdwriter.h"

namespace {

using pt = std::pair<int32_t, int32_t>;
using seg = std::pair<pt, pt>;
seg undirected(pt a, pt b) { return a < b ? seg{a, b} : seg{b, a}; }

// Positions in ten-thousandths of a degree, written as decimals.
struct spot {
  int32_t lon, lat;
};
std::string decimal(int32_t v) {
  char s[32];
  snprintf(s, sizeof s, "%s%d.%04d", v < 0 ? "-" : "", std::abs(v) / 10000, std::abs(v) % 10000);
  return s;
}

struct feature {
  bool line;
  std::vector<std::vector<spot>> rings; // or the one line
  int16_t level(size_t k) const { return k == 0 ? 1 : 2; }
};

// Countries on a 4 x 3 grid of 5-degree cells over Europe, their borders
// wiggling through 40 points and shared point for point; a lake with an
// island in one; a small ring touching a country's corner from outside; a
// river that crosses itself at one of its vertices.
std::vector<feature> countries() {
  std::mt19937 r(7);
  const int cols = 4, rows = 3;
  std::map<std::pair<int, int>, spot> corner;
  for (int i = 0; i <= cols; i++)
    for (int j = 0; j <= rows; j++) {
      const bool edge = i == 0 || i == cols || j == 0 || j == rows;
      corner[{i, j}] = {-50000 + i * 50000 + (edge ? 0 : int32_t(r() % 10001) - 5000),
                        400000 + j * 50000 + (edge ? 0 : int32_t(r() % 10001) - 5000)};
    }
  std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, std::vector<spot>> borders;
  auto border = [&](std::pair<int, int> a, std::pair<int, int> b) {
    if (auto it = borders.find({b, a}); it != borders.end()) return std::vector<spot>(it->second.rbegin(), it->second.rend());
    if (!borders.count({a, b})) {
      const spot p = corner[a], q = corner[b];
      std::vector<spot> s{p};
      for (int k = 1; k < 40; k++)
        s.push_back({p.lon + (q.lon - p.lon) * k / 40 + int32_t(r() % 3001) - 1500,
                     p.lat + (q.lat - p.lat) * k / 40 + int32_t(r() % 3001) - 1500});
      s.push_back(q);
      borders[{a, b}] = s;
    }
    return borders[{a, b}];
  };
  std::vector<feature> out;
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cols; i++) {
      const std::pair<int, int> c[4] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
      std::vector<spot> ring;
      for (int k = 0; k < 4; k++) {
        const std::vector<spot> b = border(c[k], c[(k + 1) % 4]);
        ring.insert(ring.end(), b.begin() + (k ? 1 : 0), b.end());
      }
      feature f{false, {ring}};
      if (i == 1 && j == 1) {
        const spot m = corner[{2, 2}];
        f.rings.push_back({{m.lon - 20000, m.lat - 20000}, {m.lon - 20000, m.lat - 12000}, {m.lon - 12000, m.lat - 12000},
                           {m.lon - 12000, m.lat - 20000}, {m.lon - 20000, m.lat - 20000}});
        out.push_back(f);
        // The island in the lake, the other way round.
        out.push_back({false, {{{m.lon - 18000, m.lat - 18000}, {m.lon - 14000, m.lat - 18000}, {m.lon - 14000, m.lat - 14000},
                                {m.lon - 18000, m.lat - 18000}}}});
        continue;
      }
      out.push_back(f);
    }
  // Touching the north-east corner of the map from outside, and an island.
  const spot ne = corner[{cols, rows}];
  out.push_back({false, {{ne, {ne.lon + 30000, ne.lat}, {ne.lon + 30000, ne.lat + 30000}, ne}}});
  out.push_back({false, {{{-90000, 380000}, {-80000, 380000}, {-85000, 385000}, {-90000, 380000}}}});
  // A river: in from the west, once round a loop through its own vertex.
  out.push_back({true, {{{-70000, 470000}, {-60000, 470000}, {-55000, 480000}, {-50000, 470000}, {-55000, 460000},
                         {-60000, 470000}, {-65000, 500000}}}});
  return out;
}

std::string geojson(const std::vector<feature>& fs) {
  std::string s = R"({"type":"FeatureCollection","features":[)";
  for (size_t i = 0; i < fs.size(); i++) {
    auto coords = [](const std::vector<spot>& ps) {
      std::string c = "[";
      for (size_t k = 0; k < ps.size(); k++) c += (k ? ",[" : "[") + decimal(ps[k].lon) + "," + decimal(ps[k].lat) + "]";
      return c + "]";
    };
    std::string g;
    if (fs[i].line) {
      g = R"({"type":"LineString","coordinates":)" + coords(fs[i].rings[0]) + "}";
    } else {
      g = R"({"type":"Polygon","coordinates":[)";
      for (size_t k = 0; k < fs[i].rings.size(); k++) g += (k ? "," : "") + coords(fs[i].rings[k]);
      g += "]}";
    }
    s += (i ? ",\n" : "\n") + std::string(R"({"type":"Feature","properties":{},"geometry":)") + g + "}";
  }
  return s + "]}";
}

// The rings and lines as the importer reads them, in units at shift 3.
struct sourceline {
  line points;
  bool ring;
  int16_t level;
};
std::vector<sourceline> inunits(const std::vector<feature>& fs) {
  std::vector<sourceline> out;
  for (const feature& f : fs)
    for (size_t k = 0; k < f.rings.size(); k++) {
      line l;
      for (const spot& p : f.rings[k]) l.push_back({unitsofdecimal(decimal(p.lon), 3), unitsofdecimal(decimal(p.lat), 3)});
      out.push_back({l, !f.line, f.level(k)});
    }
  return out;
}

struct fixture {
  tempdir t;
  std::vector<sourceline> src;
  std::string gpkg;
  fixture() {
    const std::vector<feature> fs = countries();
    src = inunits(fs);
    writetext(t.file("c.geojson"), geojson(fs));
    gpkg = t.file("countries.gpkg");
    ogr2ogr({"-f", "GPKG", gpkg, t.file("c.geojson")});
  }
  std::vector<line> import(const std::vector<std::string>& extra, const std::string& out = "c.cbd") const {
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(gpkg);
    args.push_back(t.file(out));
    const runresult r = runimport(args);
    EXPECT_EQ(r.status, 0) << r.out;
    const cbdcontent c = decodecbd(t.file(out));
    EXPECT_TRUE(c.ok);
    return cbdlines(c);
  }
};

TEST(ImportArcs, EverySegmentOnceAndTheSharedOnesExactly) {
  const fixture f;
  std::map<seg, std::set<size_t>> users;
  for (size_t s = 0; s < f.src.size(); s++) {
    const line& p = f.src[s].points;
    for (size_t k = 1; k < p.size(); k++)
      if (p[k] != p[k - 1]) users[undirected(p[k - 1], p[k])].insert(s);
  }
  size_t shared = 0;
  for (const auto& [sg, who] : users) shared += who.size() >= 2;
  ASSERT_GT(shared, 300u); // the borders, and the lake's shore, which is the island's
  const struct {
    const char* choice;
    size_t from, to; // the users a segment written has
  } choices[] = {{"all", 1, 99}, {"shared", 2, 99}, {"single", 1, 1}};
  for (const auto& c : choices) {
    const std::vector<line> arcs = f.import({"-arcs", c.choice});
    std::map<seg, int> seen;
    for (const line& a : arcs)
      for (size_t k = 1; k < a.size(); k++) seen[undirected(a[k - 1], a[k])]++;
    for (const auto& [sg, who] : users)
      EXPECT_EQ(seen.count(sg) ? seen.at(sg) : 0, who.size() >= c.from && who.size() <= c.to ? 1 : 0)
          << c.choice << " " << testing::PrintToString(sg);
    for (const auto& [sg, n] : seen) EXPECT_TRUE(users.count(sg)) << c.choice << " not in the source " << testing::PrintToString(sg);
  }
  // The default is all.
  EXPECT_EQ(f.import({}), f.import({"-arcs", "all"}));
}

TEST(ImportArcs, RingsAreWrittenWholeAsTheyWereRead) {
  const fixture f;
  const runresult r = runimport({"-rings", f.gpkg, f.t.file("r.cbd")});
  ASSERT_EQ(r.status, 0) << r.out;
  // The file that the CBD writer makes of the rings in order, at their ranks.
  cbdwriter w;
  cbdbegin(w, {.newversion = true, .shift = 3});
  long points = 0;
  for (const sourceline& s : f.src) {
    std::vector<llrec> p;
    for (auto [lon, lat] : s.points) p.push_back({lon, lat});
    ASSERT_TRUE(cbdaddline(w, p.data(), p.size(), s.level));
    points += long(p.size());
  }
  EXPECT_TRUE(readbytes(f.t.file("r.cbd")) == cbdfilebytes(w));
  EXPECT_TRUE(r.out.starts_with(f.gpkg + ": 1 layer, 16 features, " + std::to_string(f.src.size()) + " strings, " +
                                std::to_string(points) + " points\n"))
      << r.out;
  // With arcs: the rings and the line in, fewer arcs and points out.
  const runresult a = runimport({f.gpkg, f.t.file("a.cbd")});
  ASSERT_EQ(a.status, 0) << a.out;
  const std::vector<line> arcs = cbdlines(decodecbd(f.t.file("a.cbd")));
  size_t arcpoints = 0;
  for (const line& l : arcs) arcpoints += l.size();
  EXPECT_TRUE(a.out.starts_with(f.gpkg + ": 1 layer, 16 features, " + std::to_string(f.src.size() - 1) + " rings, 1 line -> " +
                                std::to_string(arcs.size()) + " arcs, " + std::to_string(points) + " -> " +
                                std::to_string(arcpoints) + " points\n"))
      << a.out;
  EXPECT_LT(arcpoints, size_t(points));
}

// The points of a KAVEL file, string after string, through the export's
// text form.
std::vector<pt> kavelpoints(const tempdir& t, const std::string& dat) {
  const runresult r = runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("k.txt")});
  EXPECT_EQ(r.status, 0) << r.out;
  std::istringstream in(readtext(t.file("k.txt")));
  std::vector<pt> out;
  std::string l;
  while (std::getline(in, l)) {
    std::istringstream ls(l);
    long n;
    ls >> n;
    std::string p;
    while (ls >> p) {
      int32_t lon, lat;
      EXPECT_EQ(sscanf(p.c_str(), "%d,%d", &lon, &lat), 2);
      out.push_back({lon, lat});
    }
  }
  return out;
}

TEST(ImportArcs, NeighboursStillMeetAfterQuarlen) {
  const fixture f;
  const std::vector<line> arcs = f.import({});
  // Every arc end, and how many arcs end there: the junctions.
  std::map<pt, int> ends;
  for (const line& a : arcs) ends[a.front()]++, ends[a.back()]++;
  size_t junctions = 0;
  for (const auto& [p, n] : ends) junctions += n >= 3;
  ASSERT_GE(junctions, 6u);
  for (size_t s = 0; s < 4; s++) {
    const datasetting& d = datasettings[s];
    const std::string dat = f.t.file("c" + std::to_string(s) + ".dat");
    const runresult r = runexe({f.t.file("c.cbd"), dat, d.tol, d.maxdist, d.units});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<pt> out = kavelpoints(f.t, dat);
    // The output is the arcs in order, each simplified and quantised; an
    // arc that starts where the one before ended goes on from that point.
    // Each arc's two ends must be there, in order: the first point of one
    // arc and the last of another that meet at a junction are then the
    // same output point, since they are the same point in the input.
    const double scale = std::strtod(d.units, nullptr) / 10368000.0;
    auto q = [scale](pt p) { return pt{int32_t(std::nearbyint(p.first * scale)), int32_t(std::nearbyint(p.second * scale))}; };
    size_t at = 0, missing = 0;
    for (const line& a : arcs) {
      for (pt end : {a.front(), a.back()}) {
        size_t k = at;
        while (k < out.size() && out[k] != q(end)) k++;
        if (k == out.size()) {
          if (missing++ < 3) ADD_FAILURE() << d.tol << " " << d.maxdist << " " << d.units << ": end " << testing::PrintToString(end) << " lost";
          continue;
        }
        at = k;
      }
    }
    EXPECT_EQ(missing, 0u);
    // And the simplification took points away.
    size_t in = 0;
    for (const line& a : arcs) in += a.size();
    if (s == 0) {
      EXPECT_LT(out.size(), in / 2);
    }
  }
}

} // namespace
