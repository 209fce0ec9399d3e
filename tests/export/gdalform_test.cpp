// The GDAL forms: the same features as the GeoJSON form, read back through
// GDAL in every format, EPSG:4326 and the two fields.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "export/exportsupport.h"
#include "support/json.h"

// After the JSON reader: GDAL defines TRUE and FALSE as macros.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace fs = std::filesystem;

namespace {

// One feature as read: its fields, its geometry's type and its parts.
struct readfeature {
  int index, points;
  std::string type;
  std::vector<std::vector<std::pair<double, double>>> parts;
  bool operator==(const readfeature&) const = default;
};

void PrintTo(const readfeature& f, std::ostream* os) {
  *os << f.index << " " << f.points << " " << f.type << " " << f.parts.size() << " parts";
}

std::vector<std::pair<double, double>> positions(const jvalue& a) {
  std::vector<std::pair<double, double>> p;
  for (const jvalue& x : a.items) p.push_back({strtod(x.items[0].text.c_str(), nullptr), strtod(x.items[1].text.c_str(), nullptr)});
  return p;
}

// What the GeoJSON form says, its numbers read as doubles.
std::vector<readfeature> fromgeojson(const std::string& path) {
  jvalue doc;
  std::string why;
  EXPECT_TRUE(parsejson(readtext(path), doc, &why)) << why;
  std::vector<readfeature> out;
  for (const jvalue& f : member(doc, "features")->items) {
    const jvalue& g = *member(f, "geometry");
    readfeature r{atoi(member(*member(f, "properties"), "index")->text.c_str()),
                  atoi(member(*member(f, "properties"), "points")->text.c_str()), member(g, "type")->text, {}};
    const jvalue& c = *member(g, "coordinates");
    if (r.type == "LineString") r.parts.push_back(positions(c));
    else
      for (const jvalue& part : c.items) r.parts.push_back(positions(part));
    out.push_back(r);
  }
  return out;
}

// What GDAL reads from a file, and the layer's CRS code.
std::vector<readfeature> fromgdal(const std::string& path, std::string& crs) {
  GDALAllRegister();
  std::vector<readfeature> out;
  GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR);
  EXPECT_TRUE(ds) << path;
  if (!ds) return out;
  OGRLayer* l = ds->GetLayer(0);
  const OGRSpatialReference* srs = l->GetSpatialRef();
  crs = srs && srs->GetAuthorityCode(nullptr) ? srs->GetAuthorityCode(nullptr) : "";
  while (OGRFeature* f = l->GetNextFeature()) {
    readfeature r{f->GetFieldAsInteger("index"), f->GetFieldAsInteger("points"), "", {}};
    const OGRGeometry* g = f->GetGeometryRef();
    const auto add = [&r](const OGRLineString* s) {
      std::vector<std::pair<double, double>> p;
      for (int i = 0; i < s->getNumPoints(); i++) p.push_back({s->getX(i), s->getY(i)});
      r.parts.push_back(p);
    };
    if (wkbFlatten(g->getGeometryType()) == wkbLineString) {
      r.type = "LineString";
      add(g->toLineString());
    } else if (wkbFlatten(g->getGeometryType()) == wkbMultiLineString) {
      r.type = "MultiLineString";
      for (const OGRLineString* s : *g->toMultiLineString()) add(s);
    }
    out.push_back(r);
    OGRFeature::DestroyFeature(f);
  }
  GDALClose(ds);
  return out;
}

TEST(GdalForm, EveryFormatHoldsTheGeoJsonFormsFeatures) {
  tempdir t;
  // Tenths of a degree: crossings of the antimeridian, a one-point string,
  // a repeated point, a string on -180.
  writestrings(t.file("x.dat"),
               {pts({{1790, 100}, {-1797, 101}}), pts({{-1000, 5}}), pts({{1700, 0}, {-1700, 0}, {1700, 200}}),
                pts({{-1800, 0}, {-1790, 10}, {-1790, 10}, {-1234, -567}}), pts({{5, 5}, {6, 7}})},
               3600);
  ASSERT_EQ(runexport({t.file("x.dat"), t.file("x.geojson")}).status, 0);
  const std::vector<readfeature> want = fromgeojson(t.file("x.geojson"));
  ASSERT_EQ(want.size(), 5u);
  for (const char* name : {"x.gpkg", "x.shp", "x.fgb", "x.GPKG"}) {
    const size_t before = folderlist(t.path).size();
    const runresult r = runexport({t.file("x.dat"), t.file(name)});
    ASSERT_EQ(r.status, 0) << name << r.out;
    EXPECT_EQ(r.out, t.file("x.dat") + ": KAVEL file, 3600 units per turn, 5 strings, 11 points, " +
                         r.out.substr(r.out.rfind(", ") + 2));
    // In the order of the strings, in every format.
    std::string crs;
    EXPECT_EQ(fromgdal(t.file(name), crs), want) << name;
    EXPECT_EQ(crs, "4326") << name;
    // The Shapefile's four files, every other form one; no temporary
    // folder left.
    const size_t after = folderlist(t.path).size();
    EXPECT_EQ(after - before, std::string(name) == "x.shp" ? 4 : 1) << name;
  }
}

TEST(GdalForm, AnOutputThatCannotBeWrittenLeavesTheEarlierOne) {
  tempdir t;
  writestrings(t.file("x.dat"), {pts({{1, 1}, {2, 2}})}, 360);
  fs::create_directory(t.file("sub"));
  writebytes(t.file("sub/x.gpkg"), {'o', 'l', 'd'});
  fs::permissions(t.file("sub"), fs::perms::owner_read | fs::perms::owner_exec);
  const bool applies = access(t.file("sub").c_str(), W_OK) != 0;
  for (const std::string& out : {t.file("nosuch/x.gpkg"), t.file("sub/x.gpkg")}) {
    if (out == t.file("sub/x.gpkg") && !applies) continue; // root writes anyway
    const runresult r = runexport({t.file("x.dat"), out});
    EXPECT_EQ(r.status, 1) << out;
    // The line says why, in whatever words the system has.
    EXPECT_TRUE(r.out.starts_with("ERROR: can't write " + out + ": ")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  fs::permissions(t.file("sub"), fs::perms::owner_all);
  EXPECT_EQ(readbytes(t.file("sub/x.gpkg")), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(folderlist(t.file("sub")).size(), 1u);
}

// The features of a file's first layer that a spatial filter on the box
// finds, as a reader with a spatial index finds them; -1 when it does not
// open.
long foundin(const std::string& path, double minx, double miny, double maxx, double maxy) {
  GDALAllRegister();
  GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR);
  if (!ds) return -1;
  OGRLayer* l = ds->GetLayer(0);
  l->SetSpatialFilterRect(minx, miny, maxx, maxy);
  long n = 0;
  while (OGRFeature* f = l->GetNextFeature()) {
    n++;
    OGRFeature::DestroyFeature(f);
  }
  GDALClose(ds);
  return n;
}

// A Shapefile of one line per box, written by GDAL with a code page (its
// .cpg) and given a spatial index (its .qix).
void oldshapefile(const std::string& path, const std::vector<std::pair<double, double>>& starts) {
  GDALAllRegister();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  GDALDataset* ds = drv->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(ds);
  char** lco = CSLSetNameValue(nullptr, "ENCODING", "CP1252");
  OGRLayer* l = ds->CreateLayer("over", nullptr, wkbLineString, lco);
  CSLDestroy(lco);
  ASSERT_TRUE(l);
  for (auto [x, y] : starts) {
    OGRFeature* f = OGRFeature::CreateFeature(l->GetLayerDefn());
    OGRLineString ls;
    ls.addPoint(x, y);
    ls.addPoint(x + 1, y + 1);
    f->SetGeometry(&ls);
    EXPECT_EQ(l->CreateFeature(f), OGRERR_NONE);
    OGRFeature::DestroyFeature(f);
  }
  ds->ReleaseResultSet(ds->ExecuteSQL("CREATE SPATIAL INDEX ON over", nullptr, nullptr));
  GDALClose(ds);
}

TEST(GdalForm, AShapefileReplacesTheWholeEarlierSet) {
  tempdir t;
  // The old set lies far from the new one, and its index and code page
  // are of its own features.
  std::vector<std::pair<double, double>> far;
  for (int i = 0; i < 50; i++) far.push_back({100 + i * 0.5, -30});
  oldshapefile(t.file("over.shp"), far);
  ASSERT_TRUE(fs::exists(t.file("over.qix")));
  ASSERT_TRUE(fs::exists(t.file("over.cpg")));
  // Side files of other readers, in other letter case, and names that are
  // not of the set.
  for (const char* name : {"over.sbn", "over.SBX", "over.shp.xml", "over.txt", "over2.shp", "overview.dbf", "over"})
    writetext(t.file(name), "planted");
  strings ss;
  for (int i = 0; i < 66; i++) ss.push_back(pts({{10 * i % 180 + 10, 420 + i}, {10 * i % 180 + 20, 430 + i}}));
  writestrings(t.file("c.dat"), ss, 3600);
  const runresult r = runexport({t.file("c.dat"), t.file("over.shp")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(folderlist(t.path), std::vector<std::string>({"c.dat", "over", "over.dbf", "over.prj", "over.shp",
                                                          "over.shx", "over.txt", "over2.shp", "overview.dbf"}));
  EXPECT_EQ(readtext(t.file("over.txt")), "planted");
  EXPECT_EQ(foundin(t.file("over.shp"), 0, 40, 20, 55), 66);
  EXPECT_EQ(foundin(t.file("over.shp"), 90, -40, 140, -20), 0);
}

TEST(GdalForm, AFormThatWouldReplaceAnInputIsRefused) {
  // MapInfo's .tab comes with a .dat, a GML file with its .xsd, a
  // Shapefile with its .dbf: each an input here, given by its own name, in
  // another letter case, or by a hard link.
  const struct {
    const char *input, *side, *out;
    bool link;
  } cases[] = {
      {"world.dat", "world.dat", "world.tab", false}, {"world.DAT", "world.DAT", "world.tab", false},
      {"m.xsd", "m.xsd", "m.gml", false},             {"in.dat", "o.dbf", "o.shp", true},
  };
  for (const auto& c : cases) {
    tempdir t;
    writestrings(t.file(c.input), {pts({{1, 1}, {2, 2}}), pts({{-5, 3}, {7, 9}})}, 360);
    if (c.link) {
      ASSERT_EQ(link(t.file(c.input).c_str(), t.file(c.side).c_str()), 0);
    }
    const std::vector<uint8_t> before = readbytes(t.file(c.input));
    const auto listed = folderlist(t.path);
    const runresult r = runexport({t.file(c.input), t.file(c.out)});
    EXPECT_EQ(r.status, 2) << c.out;
    EXPECT_EQ(r.out, "ERROR: writing " + t.file(c.out) + " would replace " + t.file(c.side) + ", the input " +
                         t.file(c.input) + "; give the output another name\n");
    EXPECT_EQ(readbytes(t.file(c.input)), before) << c.out;
    EXPECT_EQ(folderlist(t.path), listed) << c.out;
    // Under another name the form is written and the input stays.
    ASSERT_EQ(runexport({t.file(c.input), t.file(std::string("other") + strrchr(c.out, '.'))}).status, 0) << c.out;
    EXPECT_EQ(readbytes(t.file(c.input)), before) << c.out;
  }
}

TEST(GdalForm, ASetThatFailsPartWayLeavesTheEarlierOne) {
  // A folder where a file of the new set goes: the .dbf moves in first,
  // the .shx after two others; the earlier files stay as they were, the
  // folder too, and no temporary file or folder is left.
  for (const char* blocked : {"o.dbf", "o.shx"}) {
    tempdir t;
    writestrings(t.file("a.dat"), {pts({{1, 1}, {2, 2}}), pts({{3, 3}, {4, 5}})}, 360);
    writestrings(t.file("b.dat"), {pts({{-10, -10}, {-20, -20}})}, 360);
    ASSERT_EQ(runexport({t.file("a.dat"), t.file("o.shp")}).status, 0);
    fs::remove(t.file(blocked));
    fs::create_directory(t.file(blocked));
    writetext(t.file(std::string(blocked) + "/kept"), "kept");
    std::map<std::string, std::vector<uint8_t>> earlier;
    for (const std::string& f : folderlist(t.path))
      if (fs::is_regular_file(t.file(f))) earlier[f] = readbytes(t.file(f));
    const auto listed = folderlist(t.path);
    const runresult r = runexport({t.file("b.dat"), t.file("o.shp")});
    EXPECT_EQ(r.status, 1) << blocked;
    EXPECT_TRUE(r.out.starts_with("ERROR: can't write " + t.file(blocked) + ": ")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(folderlist(t.path), listed) << blocked;
    for (const auto& [f, bytes] : earlier) EXPECT_EQ(readbytes(t.file(f)), bytes) << blocked << " " << f;
    EXPECT_EQ(folderlist(t.file(blocked)), std::vector<std::string>{"kept"});
  }
}

TEST(GdalForm, FoldersAndOtherFormsLeaveNothingWhenTheyFail) {
  tempdir t;
  writestrings(t.file("in.dat"), {pts({{1, 1}, {2, 2}}), pts({{30, 40}}), pts({{-5, 3}, {7, 9}, {8, 10}})}, 360);
  // A FileGDB is a folder, replaced by the next one whole; a KML file and
  // MapInfo's four files hold the same features.
  for (const char* name : {"x.gdb", "x.gdb", "x.kml", "x.tab"}) {
    const runresult r = runexport({t.file("in.dat"), t.file(name)});
    ASSERT_EQ(r.status, 0) << name << r.out;
    EXPECT_EQ(foundin(t.file(name), -180, -90, 180, 90), 3) << name;
    for (const std::string& f : folderlist(t.path)) EXPECT_FALSE(f.starts_with(".")) << f;
  }
  EXPECT_EQ(folderlist(t.path), std::vector<std::string>({"in.dat", "x.dat", "x.gdb", "x.id", "x.kml", "x.map", "x.tab"}));
  // A form whose driver turns the layer down (DXF takes no fields of its
  // own) says why and leaves nothing.
  const runresult r = runexport({t.file("in.dat"), t.file("y.dxf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("ERROR: can't write " + t.file("y.dxf") + ": ")) << r.out;
  EXPECT_EQ(folderlist(t.path), std::vector<std::string>({"in.dat", "x.dat", "x.gdb", "x.id", "x.kml", "x.map", "x.tab"}));
  // A folder at the name of a FileGDB that is no FileGDB is turned down.
  fs::create_directory(t.file("mine.gdb"));
  writetext(t.file("mine.gdb/notes"), "mine");
  const runresult m = runexport({t.file("in.dat"), t.file("mine.gdb")});
  EXPECT_EQ(m.status, 2) << m.out;
  EXPECT_EQ(m.out, "ERROR: won't write " + t.file("mine.gdb") +
                       ": it is a folder that is no FileGDB; OUTFILE names the file to write\n");
  EXPECT_EQ(readtext(t.file("mine.gdb/notes")), "mine");
  EXPECT_EQ(folderlist(t.file("mine.gdb")), std::vector<std::string>{"notes"});
}

TEST(GdalForm, WhatTheOutputNameStandsFor) {
  tempdir t;
  writestrings(t.file("in.dat"), {pts({{1, 1}, {2, 2}})}, 360);
  fs::create_directory(t.file("data"));
  fs::create_directory(t.file("f.shp"));
  fs::create_symlink("data/real.shp", t.file("link.shp"));
  fs::create_symlink("/dev/null", t.file("null.shp"));
  ASSERT_EQ(mkfifo(t.file("p.gpkg").c_str(), 0600), 0);
  // A folder, a device through a link and a FIFO are turned down before
  // anything is read or written.
  for (const char* name : {"f.shp", "null.shp", "p.gpkg"}) {
    const auto before = folderlist(t.path);
    const runresult r = runexport({t.file("in.dat"), t.file(name)});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_TRUE(r.out.starts_with("ERROR: won't write " + t.file(name) + ": ")) << r.out;
    EXPECT_EQ(folderlist(t.path), before) << name;
  }
  EXPECT_TRUE(fs::is_empty(t.file("f.shp")));
  // A link stays a link: the set is written where its file is, under
  // that file's name.
  const runresult r = runexport({t.file("in.dat"), t.file("link.shp")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(t.file("link.shp")));
  EXPECT_EQ(folderlist(t.file("data")), std::vector<std::string>({"real.dbf", "real.prj", "real.shp", "real.shx"}));
  EXPECT_EQ(foundin(t.file("data/real.shp"), -180, -90, 180, 90), 1);
}

TEST(GdalForm, ASignalDuringTheWriteEndsItAtOnce) {
  // A million points take GDAL seconds to write as GML, and a GeoPackage
  // builds its spatial index in one call at the end; SIGTERM or SIGINT,
  // once the file being written has grown, ends the run within a second,
  // by that signal, with the earlier file as it was and nothing else.
  tempdir t;
  strings ss;
  for (int s = 0; s < 1000; s++) {
    std::vector<pt> p;
    for (int i = 0; i < 1000; i++) p.push_back({(s * 7 + i * 13) % 3600000 - 1800000, (s * 11 + i * 17) % 1600000 - 800000});
    ss.push_back(p);
  }
  writestrings(t.file("big.dat"), ss, 3600000);
  const struct {
    const char* out;
    int sig;
  } cases[] = {{"o.gml", SIGTERM}, {"o.gpkg", SIGINT}};
  for (const auto& c : cases) {
    const std::string out = c.out;
    writetext(t.file(out), "earlier");
    exechild child = startexe({"big.dat", out}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE});
    // The file being written: the output's name inside the temporary
    // folder beside it.
    std::string writing;
    for (int i = 0; i < 60000 && writing.empty(); i++) {
      for (const std::string& f : folderlist(t.path)) {
        if (!f.starts_with("." + out + ".")) continue;
        struct stat st;
        const std::string inner = t.file(f) + "/new/" + out;
        if (stat(inner.c_str(), &st) == 0 && st.st_size > (1 << 20)) writing = inner;
      }
      if (writing.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(writing.empty()) << out << ": the write was not seen under way";
    const auto sent = std::chrono::steady_clock::now();
    kill(child.pid, c.sig);
    // Waits without reaping, so that the time is the child's end.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    const runresult r = finishexe(child);
    EXPECT_EQ(r.status, 128 + c.sig) << out << r.out;
    EXPECT_LT(took, 1.0) << out;
    EXPECT_EQ(readtext(t.file(out)), "earlier");
    EXPECT_EQ(folderlist(t.path), std::vector<std::string>({"big.dat", out})) << out;
    fs::remove(t.file(out));
  }
}

} // namespace
