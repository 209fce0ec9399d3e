// Writing through the driver: any GDAL source gives the bytes of
// quarlen-import followed by quarlen at the same settings; a bad option, a
// source without lines or too many points is an error that leaves nothing.
#include <cpl_error.h>
#include <cstring>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <memory>
#include <ogrsf_frmts.h>
#include <random>
#include <cfenv>
#include <thread>

#include "gdal/gdalsupport.h"
#include "support/cbdwriter.h"
#include "support/kavelfixtures.h"

namespace {

// The messages GDAL reports while one lives.
struct gdalmessages {
  std::vector<std::pair<CPLErr, std::string>> said;
  // GDAL gets this as the handler's user data, so the object must stay where it was built until
  // its destructor pops the handler. The handler stack belongs to the calling thread.
  gdalmessages() { CPLPushErrorHandlerEx(keep, this); }
  ~gdalmessages() { CPLPopErrorHandler(); }
  static void CPL_STDCALL keep(CPLErr e, CPLErrorNum, const char* msg) {
    static_cast<gdalmessages*>(CPLGetErrorHandlerUserData())->said.push_back({e, msg});
  }
  std::string all() const {
    std::string s;
    for (const auto& [e, m] : said) s += m + std::string("\n");
    return s;
  }
};


// A GeoJSON source in degrees of lines, polygons with holes, a multi-part
// line, a point and a feature without geometry; then the same in Web
// Mercator as a GeoPackage, which the importer transforms back.
void makesource(const tempdir& t) {
  std::mt19937 rng(5);
  // The remainder is at most 999999, so hi itself is never reached: deg(-170, 170) ends at
  // 169.99966.
  auto deg = [&](double lo, double hi) { return lo + (hi - lo) * double(rng() % 1000000) / 1e6; };
  std::string j = "{\"type\":\"FeatureCollection\",\"features\":[";
  auto ring = [&](double x, double y, double r, int n) {
    std::string s = "[";
    char b[64];
    std::string first;
    for (int k = 0; k < n; k++) {
      const double a = 6.283185307179586 * k / n, q = r * deg(0.8, 1.2);
      snprintf(b, sizeof b, "[%.9f,%.9f]", x + q * cos(a), y + q * sin(a));
      // The closing position repeats the first one's text. Computing it again would draw a new
      // random radius and leave the ring open.
      if (k == 0) first = b;
      s += (k ? "," : "") + std::string(b);
    }
    return s + "," + first + "]";
  };
  auto line = [&](int n) {
    std::string s = "[";
    char b[64];
    double x = deg(-170, 170), y = deg(-70, 70);
    for (int k = 0; k < n; k++) {
      x += deg(-0.5, 0.5);
      y += deg(-0.3, 0.3);
      snprintf(b, sizeof b, "%s[%.9f,%.9f]", k ? "," : "", x, y);
      s += b;
    }
    return s + "]";
  };
  // Forty features over five kinds give eight of each. The tests look for exactly 8 points and 8
  // empty geometries in the warnings, so a change here means changing those texts too.
  for (int f = 0; f < 40; f++) {
    std::string g;
    switch (f % 5) {
    case 0: g = "{\"type\":\"LineString\",\"coordinates\":" + line(50 + f * 7) + "}"; break;
    case 1: {
      const double x = deg(-150, 150), y = deg(-60, 60);
      // Both rings have one centre. The outer vertices lie at least 4 degrees from it (5 * 0.8)
      // and the hole's less than 1.2 (1 * 1.2), so the hole stays inside whatever the random
      // factors.
      g = "{\"type\":\"Polygon\",\"coordinates\":[" + ring(x, y, 5, 60) + "," + ring(x, y, 1, 20) + "]}";
      break;
    }
    case 2: g = "{\"type\":\"MultiLineString\",\"coordinates\":[" + line(30) + "," + line(80) + "]}"; break;
    case 3: g = "{\"type\":\"Point\",\"coordinates\":[1,2]}"; break;
    default: g = "null";
    }
    j += std::string(f ? ",\n" : "\n") + "{\"type\":\"Feature\",\"properties\":{\"n\":" + std::to_string(f) +
         "},\"geometry\":" + g + "}";
  }
  // Two squares that share a side, which their rings both trace in steps
  // of 0.1 degrees: the shared arc, and the arcs of one ring alone.
  auto square = [](double x0) {
    std::string s = "[";
    char b[64];
    const double pts[][2] = {{x0, 10}, {x0 + 10, 10}, {x0 + 10, 20}, {x0, 20}};
    for (int k = 0; k < 4; k++) {
      const double* p = pts[k];
      const double* q = pts[(k + 1) % 4];
      // Stops at 99 because the next side begins with the corner. Four sides give 400 positions,
      // and the first is repeated after the loops to close the ring.
      for (int i = 0; i < 100; i++) {
        // The squares run along x = 20 in opposite directions, one up from 10 and the other down
        // from 20. Six decimals print the same text for both, such as 10.100000 at i = 1 and at i
        // = 99, so the shared vertices match exactly.
        snprintf(b, sizeof b, "%s[%.6f,%.6f]", s.size() > 1 ? "," : "", p[0] + (q[0] - p[0]) * i / 100,
                 p[1] + (q[1] - p[1]) * i / 100);
        s += b;
      }
    }
    snprintf(b, sizeof b, ",[%.6f,%.6f]]", x0, 10.0);
    return s + b;
  };
  for (double x0 : {10.0, 20.0})
    j += ",\n{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[" +
         square(x0) + "]}}";
  j += "\n]}\n";
  writetext(t.file("lines.geojson"), j);
  ASSERT_TRUE(translate(t.file("lines.geojson"), t.file("merc.gpkg"), {"-f", "GPKG", "-t_srs", "EPSG:3857"}));
}

// quarlen-import [-shift s] [-arcs a | -rings] then quarlen at the
// settings.
bytes programs(const tempdir& t, const std::string& src, const char* shift, const char* tol, const char* maxdist,
               const char* angles, const char* arcs = nullptr) {
  // Options are put in front one after the other: shift 5 with shared gives -arcs shared -shift 5
  // -q source x.cbd. A null passes no option and leaves the importer its own default.
  std::vector<std::string> a = {"-q", src, t.file("x.cbd")};
  if (shift) a.insert(a.begin(), {"-shift", shift});
  if (arcs && !strcmp(arcs, "rings")) a.insert(a.begin(), "-rings");
  else if (arcs) a.insert(a.begin(), {"-arcs", arcs});
  // EXPECT, since ASSERT needs a function returning void. Each call overwrites x.cbd and ref.dat,
  // which is why the bytes are returned and not a path, and why calls on one folder must not
  // overlap.
  EXPECT_EQ(runprogram(QUARLEN_IMPORT_EXE, a).status, 0);
  EXPECT_EQ(runexe({t.file("x.cbd"), t.file("ref.dat"), tol, maxdist, angles}).status, 0);
  return readbytes(t.file("ref.dat"));
}

struct writecase {
  const char *shift, *tol, *maxdist, *angles, *arcs; // nullptr: the option not given
  const char* importarcs;                            // the importer's arc choice for ARCS
};

TEST(Write, GivesTheBytesOfImportThenQuarlen) {
  loadkavel();
  tempdir t;
  makesource(t);
  // ARCS appears in upper, lower and mixed case against the importer's lower-case words, so the
  // driver has to ignore case.
  const writecase cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, // the defaults: -shift 3, all arcs, 5 100 65536
      {"0", "0", "0", "1296000", "NONE", "rings"},
      {"5", "2", "50", "131072", "SHARED", "shared"},
      {"-7", ".2", "10", "524288", "single", "single"},
      {nullptr, "16", "200", "16384", "All", "all"},
  };
  for (const std::string src : {"lines.geojson", "merc.gpkg"}) {
    for (const writecase& c : cases) {
      SCOPED_TRACE(src + " SHIFT=" + (c.shift ? c.shift : "-") + " " + (c.tol ? c.tol : "-") + " " +
                   (c.maxdist ? c.maxdist : "-") + " " + (c.angles ? c.angles : "-") + " ARCS=" +
                   (c.arcs ? c.arcs : "-"));
      // quarlen gets each setting in full while the driver's option is left out, so a null checks
      // that the driver's own default is 5, 100 or 65536. A null shift is left out on both sides
      // and compares the two defaults.
      const bytes expect = programs(t, t.file(src), c.shift, c.tol ? c.tol : "5", c.maxdist ? c.maxdist : "100",
                                    c.angles ? c.angles : "65536", c.importarcs);
      // Two empty results would compare equal and prove nothing.
      ASSERT_FALSE(expect.empty());
      std::vector<std::string> opts;
      if (c.shift) opts.push_back(std::string("SHIFT=") + c.shift);
      if (c.tol) opts.push_back(std::string("TOLERANCE=") + c.tol);
      if (c.maxdist) opts.push_back(std::string("MAXDIST=") + c.maxdist);
      if (c.angles) opts.push_back(std::string("ANGLES=") + c.angles);
      if (c.arcs) opts.push_back(std::string("ARCS=") + c.arcs);
      std::vector<const char*> args = {"-f", "KAVEL"};
      // args keeps pointers into the strings of opts, so opts must be complete before this loop:
      // growing it later could move the strings and leave the pointers dangling.
      for (const std::string& o : opts) args.insert(args.end(), {"-dsco", o.c_str()});
      gdalmessages m;
      ASSERT_TRUE(translate(t.file(src), t.file("out.dat"), args)) << m.all();
      EXPECT_EQ(readbytes(t.file("out.dat")), expect);
      // Eight points and eight features without geometry passed over.
      EXPECT_NE(m.all().find("KAVEL: 8 point geometries skipped"), std::string::npos) << m.all();
      EXPECT_NE(m.all().find("KAVEL: 8 empty geometries skipped"), std::string::npos) << m.all();
    }
  }
}

TEST(Write, ThroughOgr2ogrWithWarningsForPointsAndEmptyGeometries) {
  loadkavel();
  tempdir t;
  makesource(t);
  const bytes expect = programs(t, t.file("merc.gpkg"), nullptr, "5", "100", "65536");
  // A process of its own, so its warnings are looked for in the captured output, where GDAL's
  // default handler puts the "Warning 1:" prefix.
  const runresult r = gdaltool("ogr2ogr", {"-f", "KAVEL", t.file("out.dat"), t.file("merc.gpkg"), "-dsco", "ANGLES=65536",
                                           "-dsco", "TOLERANCE=5", "-dsco", "MAXDIST=100"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Warning 1: KAVEL: 8 point geometries skipped"), std::string::npos) << r.out;
  EXPECT_EQ(readbytes(t.file("out.dat")), expect);
}

TEST(Write, ABadOptionValueIsAnErrorNamingItAndNothingIsWritten) {
  loadkavel();
  tempdir t;
  makesource(t);
  const auto before = folderlist(t.path);
  // Some values parse as numbers and must still be refused: 1e999 overflows a double, 1.5 and 2.0
  // are not written as whole numbers, and SHIFT=-8 lies just below the -7 that another test writes
  // with.
  const char* bad[] = {"TOLERANCE=abc", "TOLERANCE=", "MAXDIST=1e999", "MAXDIST=nan", "ANGLES=0", "ANGLES=33554432",
                       "ANGLES=1.5",    "SHIFT=11",   "SHIFT=-8",      "SHIFT=2.0",   "ARCS=some",  "ARCS="};
  for (const char* o : bad) {
    gdalmessages m;
    EXPECT_FALSE(translate(t.file("merc.gpkg"), t.file("out.dat"), {"-f", "KAVEL", "-dsco", o})) << o;
    const std::string name(o, strchr(o, '=') - o);
    EXPECT_NE(m.all().find("KAVEL: invalid " + name), std::string::npos) << o << ": " << m.all();
    EXPECT_EQ(folderlist(t.path), before) << o;
  }
}

TEST(Write, TooManyPointsOrNoLinesIsAnErrorThatLeavesNothing) {
  loadkavel();
  tempdir t;
  // Half the equator with a point every 2 m inserted: far more than the
  // store holds.
  writetext(t.file("long.geojson"),
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
            "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[179,0]]}}]}\n");
  writetext(t.file("points.geojson"),
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
            "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}]}\n");
  const auto before = folderlist(t.path);
  {
    // Each conversion has its own block and handler, so a message from one can't satisfy the
    // other's check.
    gdalmessages m;
    // 179 degrees of equator are about 19900 km. A point every 0.002 km makes nearly 10 million,
    // past the limit of 4194304; the 10 km used below needs about 2000.
    EXPECT_FALSE(translate(t.file("long.geojson"), t.file("out.dat"), {"-f", "KAVEL", "-dsco", "MAXDIST=0.002"}));
    EXPECT_NE(m.all().find("more than 4194304 points"), std::string::npos) << m.all();
  }
  {
    gdalmessages m;
    EXPECT_FALSE(translate(t.file("points.geojson"), t.file("out.dat"), {"-f", "KAVEL"}));
    EXPECT_NE(m.all().find("no line or polygon ring"), std::string::npos) << m.all();
  }
  EXPECT_EQ(folderlist(t.path), before);
  // The same source at a spacing the store holds is written.
  EXPECT_TRUE(translate(t.file("long.geojson"), t.file("out.dat"), {"-f", "KAVEL", "-dsco", "MAXDIST=10"}));
}

TEST(Write, TheHostsRoundingModeIsPutBack) {
  loadkavel();
  tempdir t;
  makesource(t);
  const int was = std::fegetround();
  // Set after makesource, so that the source's numbers are formatted in the usual mode. No check
  // stands between here and the restoring call, as one that returned early would leave later tests
  // rounding upward.
  std::fesetround(FE_UPWARD);
  const bool ok = translate(t.file("lines.geojson"), t.file("up.dat"), {"-f", "KAVEL"});
  const int after = std::fegetround();
  std::fesetround(was);
  EXPECT_TRUE(ok);
  EXPECT_EQ(after, FE_UPWARD);
}

TEST(Write, ConversionsInSeveralThreadsAtOnceGiveEachItsBytes) {
  loadkavel();
  tempdir t;
  makesource(t);
  const bytes a = programs(t, t.file("merc.gpkg"), nullptr, "5", "100", "65536");
  const bytes b = programs(t, t.file("lines.geojson"), "0", "0", "0", "1296000");
  std::vector<std::thread> threads;
  // The elements of a plain array are separate memory locations, so each thread may set its own
  // without a lock. std::vector<bool> packs its bits and would race.
  bool ok[6] = {};
  for (int k = 0; k < 6; k++)
    threads.emplace_back([&, k] {
      // Pushed inside the thread, because a handler of the main thread would not catch these
      // messages.
      gdalmessages quiet;
      const std::string out = t.file("t" + std::to_string(k) + ".dat");
      // Odd and even threads differ in source and settings, so state leaking between conversions
      // could show up as wrong bytes.
      ok[k] = k % 2 ? translate(t.file("lines.geojson"), out,
                                {"-f", "KAVEL", "-dsco", "SHIFT=0", "-dsco", "TOLERANCE=0", "-dsco", "MAXDIST=0", "-dsco",
                                 "ANGLES=1296000"})
                    : translate(t.file("merc.gpkg"), out, {"-f", "KAVEL"});
    });
  for (auto& th : threads) th.join();
  for (int k = 0; k < 6; k++) {
    ASSERT_TRUE(ok[k]) << k;
    EXPECT_EQ(readbytes(t.file("t" + std::to_string(k) + ".dat")), k % 2 ? b : a) << k;
  }
}

} // namespace
