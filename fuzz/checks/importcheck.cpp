// The import path as far as a fuzz target reaches it: the bytes are
// written as a file of the chosen format, quarlen-import runs on it in
// process, and what it wrote is checked with the CBD reader's own check.
#include "importcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "common/messages.h"
#include "fuzzenv.h"
#include "import/importrun.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace fs = std::filesystem;

namespace {

// Indexed by the container number, the same order as the drivers in importseeds. Reordering it
// would change what every kept input means.
const char* const endings[] = {".geojson", ".shp", ".gpkg", ".fgb"};

void putfile(const std::string& path, const uint8_t* d, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(d), std::streamsize(n));
}

// One length-prefixed part of a Shapefile input.
size_t takepart(const uint8_t*& d, size_t& n) {
  // Too short for a length: the remaining bytes are dropped, so this part and those after it come
  // out empty.
  if (n < 4) {
    n = 0;
    return 0;
  }
  size_t len = size_t(d[0]) | size_t(d[1]) << 8 | size_t(d[2]) << 16 | size_t(d[3]) << 24;
  d += 4, n -= 4;
  // A length beyond the input is cut to what is left: with 05 00 00 00 AA BB the part is 2 bytes
  // long. Only the length is stepped over here; the caller moves past the part itself.
  return len < n ? len : n;
}

std::vector<std::string> folderlist(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to make two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

checkresult checkimport(const uint8_t* data, size_t size) {
  checkresult r;
  // There is no byte to choose a container by, so an empty input is neither accepted nor a
  // problem.
  if (size == 0) return r;
  const std::string dir = fuzzfolder() + "/import";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Every byte value picks a container; 5, for example, is a Shapefile like 1.
  const int kind = data[0] % 4;
  const std::string src = dir + "/in" + endings[kind];
  const uint8_t* d = data + 1;
  size_t n = size - 1;
  if (kind == 1) {
    const size_t shp = takepart(d, n);
    putfile(dir + "/in.shp", d, shp);
    d += shp, n -= shp;
    const size_t shx = takepart(d, n);
    putfile(dir + "/in.shx", d, shx);
    d += shx, n -= shx;
    putfile(dir + "/in.dbf", d, n);
  } else {
    putfile(src, d, n);
  }
  // Taken after the input files are written and before the import runs, so any difference later is
  // the import's doing.
  const std::vector<std::string> before = folderlist(dir);
  const std::string out = dir + "/out.cbd";
  // argv needs writable characters, so the arguments live in strings that outlast the call.
  std::string args[] = {"quarlen-import", "-q", src, out};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  int status;
  std::string said;
  {
    msgcapture c;
    status = importmain(4, argv);
    // The capture ends with this block, so its text is copied out first.
    said = c.text();
  }
  if (status == 1) {
    // The first newline has to be the last character, which allows exactly one line.
    if (!said.starts_with("ERROR: ") || said.find('\n') != said.size() - 1)
      r.problem = "a failed import said more or less than one ERROR line: " + said;
    else if (folderlist(dir) != before)
      r.problem = "a failed import left a file behind";
    return r;
  }
  if (status != 0) {
    r.problem = "import ended with status " + std::to_string(status) + ": " + said;
    return r;
  }
  const std::vector<uint8_t> cbd = readfilebytes(out);
  // The size test comes first and keeps the indexing below within the file.
  if (cbd.size() < 52 || cbd[0] != 0x33 || cbd[1] != 0 || cbd[2] != 0x77 || cbd[3] != 0x20) {
    r.problem = "the import wrote no new-version little-endian CBD file";
    return r;
  }
  const checkresult back = checkcbd(cbd.data(), cbd.size());
  if (!back.problem.empty()) r.problem = "the CBD file written: " + back.problem;
  else if (!back.accepted) r.problem = "the CBD file written is not read";
  // Set once the import has succeeded and the header matches, even if the check of the CBD file
  // found a problem.
  r.accepted = true;
  return r;
}

namespace {

// A layer of these WKT geometries written by GDAL's driver, as one input.
std::vector<uint8_t> made(int kind, const char* driver, const std::vector<const char*>& wkts, int epsg) {
  GDALAllRegister();
  const std::string dir = fuzzfolder() + "/seed";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = dir + "/s" + endings[kind];
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName(driver);
  GDALDataset* ds = drv ? drv->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  // A missing driver or a failed Create gives an empty input, without even the container byte.
  if (!ds) return {};
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  // EPSG:4326 puts latitude first, while the WKT here is written longitude first; without this the
  // coordinates would be taken in the wrong order.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // A Shapefile holds a single geometry type, so its layer is declared as multi-line strings; the
  // other layers take mixed types.
  OGRLayer* l = ds->CreateLayer("s", &srs, kind == 1 ? wkbMultiLineString : wkbUnknown, nullptr);
  OGRFieldDefn kindfield("kind", OFTString);
  l->CreateField(&kindfield);
  for (const char* w : wkts) {
    OGRFeature* f = OGRFeature::CreateFeature(l->GetLayerDefn());
    f->SetField(0, "x");
    OGRGeometry* g = nullptr;
    OGRGeometryFactory::createFromWkt(w, nullptr, &g);
    // The feature takes ownership of g, so destroying the feature frees both.
    f->SetGeometryDirectly(g);
    const OGRErr err = l->CreateFeature(f);
    (void)err; // a seed short of a feature is still a seed
    OGRFeature::DestroyFeature(f);
  }
  // Closing writes out what GDAL still holds and has to come before the files are read back.
  GDALClose(ds);
  std::vector<uint8_t> in{uint8_t(kind)};
  if (kind == 1) {
    for (const char* e : {".shp", ".shx"}) {
      const std::vector<uint8_t> b = readfilebytes(dir + "/s" + e);
      // Low byte first, as takepart reads it. The .dbf follows without a length because it takes
      // all the rest.
      for (int i = 0; i < 4; i++) in.push_back(uint8_t(b.size() >> (8 * i)));
      in.insert(in.end(), b.begin(), b.end());
    }
    const std::vector<uint8_t> b = readfilebytes(dir + "/s.dbf");
    in.insert(in.end(), b.begin(), b.end());
  } else {
    const std::vector<uint8_t> b = readfilebytes(path);
    in.insert(in.end(), b.begin(), b.end());
  }
  return in;
}

} // namespace

std::vector<seedinput> importseeds() {
  const std::vector<const char*> lines = {"LINESTRING(1 2,3 4,5 6)", "MULTILINESTRING((179.5 0,-179.5 1),(10 10,10 10,11 12))",
                                          "LINESTRING(-180 -90,180 90)"};
  const std::vector<const char*> mixed = {"POLYGON((0 0,10 0,10 10,0 0),(2 2,3 2,3 3,2 2))",
                                          "MULTIPOLYGON(((20 20,21 20,21 21,20 20)),((-5 -5,-6 -5,-6 -6,-5 -5)))",
                                          "POINT(1 1)", "LINESTRING(0.5 0.25,0.75 0.125)"};
  const std::vector<const char*> mercator = {"LINESTRING(0 0,1000000 2000000,-15000000 -8000000)"};
  const char* const drivers[] = {"GeoJSON", "ESRI Shapefile", "GPKG", "FlatGeobuf"};
  std::vector<seedinput> out;
  for (int k = 0; k < 4; k++) {
    // Skips the dot, giving names such as lines-geojson.
    const std::string e = endings[k] + 1;
    out.push_back({"lines-" + e, made(k, drivers[k], lines, 4326), true});
    // Polygons and points do not fit the line layer made for a Shapefile.
    if (k != 1) out.push_back({"mixed-" + e, made(k, drivers[k], mixed, 4326), true});
    // A Shapefile input has no .prj: taken as longitude/latitude, these
    // coordinates are refused.
    out.push_back({"mercator-" + e, made(k, drivers[k], mercator, 3857), k != 1});
  }
  // A lone point gives no line to import, whereas the mixed seeds hold a point beside lines and
  // are accepted.
  out.push_back({"points.geojson", made(0, "GeoJSON", {"POINT(1 2)"}, 4326), false});
  std::vector<uint8_t> cut = made(2, "GPKG", lines, 4326);
  // The container byte is at the front and survives the cut, so this is still opened as a
  // GeoPackage, with half its content gone.
  cut.resize(cut.size() / 2);
  out.push_back({"cut.gpkg", cut, false});
  return out;
}
