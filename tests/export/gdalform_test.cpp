// The GDAL forms: the same features as the GeoJSON form, read back through
// GDAL in every format, EPSG:4326 and the two fields.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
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
    EXPECT_EQ(r.out, "ERROR: can't write " + out + "\n");
  }
  fs::permissions(t.file("sub"), fs::perms::owner_all);
  EXPECT_EQ(readbytes(t.file("sub/x.gpkg")), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(folderlist(t.file("sub")).size(), 1u);
}

} // namespace
