// Opening files through the driver: which files it claims, what a damaged
// file gives, and a layer's filters, random access and counts.
#include <cpl_error.h>
#include <filesystem>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <memory>
#include <ogrsf_frmts.h>
#include <quarlen/quarlen.h>
#include <set>

#include "gdal/gdalsupport.h"
#include "support/harness.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed open needs no special
// case.
struct dsclose {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using dsptr = std::unique_ptr<GDALDataset, dsclose>;

// Asks the driver's Identify hook alone, without opening a dataset, so a file that is turned down
// at once can be told from one that is claimed and then fails to open. Without a registered driver
// the answer is false for any file.
bool claimed(const std::string& name) {
  GDALOpenInfo info(name.c_str(), GA_ReadOnly);
  return GDALGetDriverByName("KAVEL") && static_cast<GDALDriver*>(GDALGetDriverByName("KAVEL"))->pfnIdentify(&info);
}

// A few strings in 3600 units per turn: one of one point, one across the
// antimeridian, short and long ones.
const strings fewstrings = {
    {{100, 50}},
    {{1790, 100}, {-1797, 101}, {-1790, 110}},
    {{0, 0}, {10, 10}, {20, 0}, {30, 10}, {40, 0}},
    {{-500, -300}, {-400, -350}},
    {{900, 400}, {950, 420}, {1000, 430}, {1000, 500}},
};

TEST(Identify, ClaimsKavelFilesAndNoFileOfTheOtherFormatsTheTestsMake) {
  loadkavel();
  tempdir t;
  const std::string dat = t.file("map.dat");
  writestrings(dat, everyclass(7, 1 << 20), 1 << 20);
  writestrings(t.file("few.dat"), fewstrings, 3600);
  ASSERT_EQ(runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("map.geojson")}).status, 0);
  ASSERT_EQ(runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("map.txt")}).status, 0);
  ASSERT_EQ(runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("map.svg")}).status, 0);
  // The importer takes no latitude beyond the poles, which the map of
  // every class has: its CBD file is of the few strings.
  ASSERT_EQ(runprogram(QUARLEN_EXPORT_EXE, {t.file("few.dat"), t.file("few.geojson")}).status, 0);
  ASSERT_EQ(runprogram(QUARLEN_IMPORT_EXE, {"-q", t.file("few.geojson"), t.file("map.cbd")}).status, 0);
  const std::vector<std::pair<const char*, const char*>> forms = {
      {"ESRI Shapefile", "map.shp"}, {"GPKG", "map.gpkg"}, {"FlatGeobuf", "map.fgb"},
      {"CSV", "map.csv"},            {"KML", "map.kml"},   {"GML", "map.gml"}};
  // GEOMETRY=AS_WKT is there for the CSV driver, which by default writes no geometry column; the
  // other drivers are simply handed it too.
  for (const auto& [driver, name] : forms)
    ASSERT_TRUE(translate(dat, t.file(name), {"-f", driver, "-lco", "GEOMETRY=AS_WKT"})) << driver;
  EXPECT_TRUE(claimed(dat));
  EXPECT_TRUE(claimed(t.file("few.dat")));
  // Every file in the folder: the Shapefile's .shx, .dbf and .prj, the
  // GML's schema and the rest too.
  size_t others = 0;
  for (const std::string& f : folderlist(t.path)) {
    if (f.ends_with(".dat")) continue;
    others++;
    EXPECT_FALSE(claimed(t.file(f))) << f;
    // A null dataset passes, as a side file need not open by itself. Another driver may also take
    // the file, as long as it is not KAVEL.
    dsptr ds(openvector(t.file(f)));
    if (ds) {
      EXPECT_STRNE(ds->GetDriver()->GetDescription(), "KAVEL") << f;
    }
  }
  // The tools made five files above (two .geojson, .txt, .svg and .cbd) and the translations six
  // main ones. That is eleven, so twelve also demands at least one side file.
  EXPECT_GE(others, 12u);
}

// The library's verdict on a file: its string count, or -1 when it does
// not read to its end.
long librarystrings(const bytes& b) {
  quarlen_reader* r = nullptr;
  quarlen_error err = QUARLEN_ERROR_INIT;
  if (quarlen_reader_open_memory(b.data(), b.size(), &r, &err) != QUARLEN_OK) return -1;
  std::vector<int32_t> lon(4096), lat(4096);
  long n = 0;
  quarlen_status status;
  size_t got;
  int more = 0;
  bool in = false;
  while ((status = quarlen_reader_next_string(r, lon.data(), lat.data(), lon.size(), &got, &more, &err)) == QUARLEN_OK) {
    // A string longer than the buffers comes in pieces, with more set until its last one. Only a
    // piece that does not continue a string adds to n: 10000 points need at least three calls but
    // count once.
    if (!in) n++;
    in = more;
  }
  quarlen_reader_close(r);
  // Strings read before a failure do not count: only a read that gets to QUARLEN_END returns n.
  return status == QUARLEN_END ? n : -1;
}

// The library reads the same bytes first and its verdict is the reference: where it gives -1 the
// driver must return no dataset, and otherwise the layer must have exactly as many features as the
// library found strings.
TEST(Damaged, FilesGiveAGdalErrorOrTheLibrarysStringsNeverACrash) {
  loadkavel();
  tempdir t;
  const std::string good = t.file("good.dat");
  writestrings(good, everyclass(3, 65536, 6), 65536);
  const std::vector<bytes> damaged = damagedfiles(readbytes(good), 11, 8);
  size_t rejected = 0;
  for (size_t i = 0; i < damaged.size(); i++) {
    std::string name = t.file("d");
    name += std::to_string(i);
    name += ".dat";
    writebytes(name, damaged[i]);
    const long n = librarystrings(damaged[i]);
    // GDAL keeps its last error until it is reset, so without this an earlier file's failure could
    // satisfy the check below. The quiet handler stops the printing only; the error is still
    // recorded.
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    dsptr ds(openvector(name));
    CPLPopErrorHandler();
    if (n < 0) {
      rejected++;
      EXPECT_FALSE(ds) << name;
      // Turned down by Identify (not a KAVEL file), or an error naming it.
      if (claimed(name)) {
        EXPECT_EQ(CPLGetLastErrorType(), CE_Failure) << name;
      }
    } else {
      ASSERT_TRUE(ds) << name;
      EXPECT_EQ(ds->GetLayer(0)->GetFeatureCount(), n) << name;
    }
    // GDAL's own program on every tenth file.
    if (i % 10 == 0) {
      const runresult r = gdaltool("ogrinfo", {"-ro", "-al", "-so", name});
      // A death by signal shows as 128 plus the signal's number, 139 for a segmentation fault, so
      // a lower status means that the program ended by itself.
      EXPECT_LT(r.status, 128) << name << ": " << r.out;
      if (n < 0) {
        EXPECT_NE(r.status, 0) << name;
        EXPECT_TRUE(r.out.find("ERROR") != std::string::npos || r.out.find("FAILURE") != std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        EXPECT_NE(r.out.find("Feature Count: " + std::to_string(n) + "\n"), std::string::npos) << r.out;
      }
    }
  }
  // Guards against damage so mild that the library accepts nearly all of it, which would leave the
  // rejecting branch hardly tested.
  EXPECT_GT(rejected, 300u);
}

TEST(Open, TheEmptyFileIsALayerWithoutFeaturesAndUpdateIsRefused) {
  loadkavel();
  tempdir t;
  const std::string empty = t.file("empty.dat");
  writestrings(empty, {}, 65536);
  // A map without strings still takes 11 bytes, so this is a KAVEL file with no content and not a
  // file of length zero.
  ASSERT_EQ(readbytes(empty).size(), 11u);
  dsptr ds(openvector(empty));
  ASSERT_TRUE(ds);
  OGRLayer* l = ds->GetLayer(0);
  EXPECT_EQ(l->GetFeatureCount(), 0);
  EXPECT_EQ(l->GetGeomType(), wkbLineString);
  OGREnvelope e;
  // Even when forced to compute it, a layer without features has no extent to give and must say
  // so.
  EXPECT_NE(l->GetExtent(&e, TRUE), OGRERR_NONE);
  EXPECT_EQ(l->GetNextFeature(), nullptr);

  CPLErrorReset();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDataset* up = GDALDataset::Open(empty.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  CPLPopErrorHandler();
  EXPECT_EQ(up, nullptr);
  EXPECT_EQ(CPLGetLastErrorType(), CE_Failure);
}

TEST(Open, AFileOnAVirtualFileSystemIsReadFromMemory) {
  loadkavel();
  tempdir t;
  writestrings(t.file("few.dat"), fewstrings, 3600);
  bytes b = readbytes(t.file("few.dat"));
  // FALSE leaves the buffer with the caller: the memory file uses b's own bytes, so b must stay
  // alive and unchanged until the file is unlinked.
  VSILFILE* f = VSIFileFromMemBuffer("/vsimem/kavel/few.dat", b.data(), b.size(), FALSE);
  ASSERT_NE(f, nullptr);
  VSIFCloseL(f);
  {
    // Both datasets live in this inner block so that they are closed before VSIUnlink removes the
    // file under one of them.
    dsptr mem(openvector("/vsimem/kavel/few.dat"));
    dsptr file(openvector(t.file("few.dat")));
    ASSERT_TRUE(mem);
    ASSERT_TRUE(file);
    EXPECT_STREQ(mem->GetDriver()->GetDescription(), "KAVEL");
    OGRLayer* a = mem->GetLayer(0);
    OGRLayer* c = file->GetLayer(0);
    EXPECT_EQ(a->GetFeatureCount(), 5);
    for (GIntBig k = 0; k < 5; k++) {
      // GetNextFeature hands each feature to the caller, who must free it. The two layers advance
      // in step, so the same k means the same string.
      std::unique_ptr<OGRFeature> x(a->GetNextFeature()), y(c->GetNextFeature());
      ASSERT_TRUE(x && y);
      EXPECT_EQ(x->GetFID(), y->GetFID());
      EXPECT_EQ(x->GetFieldAsInteger("points"), y->GetFieldAsInteger("points"));
      EXPECT_EQ(x->GetGeometryRef()->exportToWkt(), y->GetGeometryRef()->exportToWkt()) << k;
    }
  }
  VSIUnlink("/vsimem/kavel/few.dat");
}

// Returns the ids that pass the filters now set on the layer. The reset makes the result
// independent of how far earlier calls had read.
std::vector<GIntBig> fids(OGRLayer* l) {
  std::vector<GIntBig> out;
  l->ResetReading();
  for (auto& f : *l) out.push_back(f->GetFID());
  return out;
}

TEST(Layer, FiltersRandomAccessCountsAndExtent) {
  loadkavel();
  tempdir t;
  const std::string dat = t.file("few.dat");
  writestrings(dat, fewstrings, 3600);
  dsptr ds(openvector(dat));
  ASSERT_TRUE(ds);
  OGRLayer* l = ds->GetLayer(0);
  ASSERT_EQ(l->GetFeatureCount(), 5);
  // Cut at the antimeridian: any geometry type, and an extent to +-180.
  EXPECT_EQ(l->GetGeomType(), wkbUnknown);
  OGREnvelope e;
  ASSERT_EQ(l->GetExtent(&e, FALSE), OGRERR_NONE);
  // 3600 units per turn are 10 units per degree, so latitudes -350 and 500 become -35 and 50. The
  // longitudes alone would end at 179 and -179.7; the cut adds points at 180 and -180.
  EXPECT_EQ(std::vector<double>({e.MinX, e.MaxX, e.MinY, e.MaxY}), std::vector<double>({-180, 180, -35, 50}));

  std::vector<std::unique_ptr<OGRFeature>> all;
  // The loop's iterator owns the feature it yields, so clones are kept for the comparisons further
  // down.
  for (auto& f : *l) all.emplace_back(f->Clone());
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(wkbFlatten(all[1]->GetGeometryRef()->getGeometryType()), wkbMultiLineString);
  // Going backwards makes sure that GetFeature does not depend on the order of reading. The ids
  // run from 0 to 4, hence the nulls for 5 and -1 below.
  for (GIntBig k = 4; k >= 0; k--) {
    std::unique_ptr<OGRFeature> f(l->GetFeature(k));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->Equal(all[size_t(k)].get())) << k;
  }
  EXPECT_EQ(l->GetFeature(5), nullptr);
  EXPECT_EQ(l->GetFeature(-1), nullptr);
  ASSERT_EQ(l->SetNextByIndex(3), OGRERR_NONE);
  std::unique_ptr<OGRFeature> third(l->GetNextFeature());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->GetFID(), 3);

  ASSERT_EQ(l->SetAttributeFilter("points >= 3"), OGRERR_NONE);
  // The strings have 1, 3, 5, 2 and 4 points, so ids 1, 2 and 4 pass. The cut string still counts
  // its 3 points.
  EXPECT_EQ(fids(l), std::vector<GIntBig>({1, 2, 4}));
  EXPECT_EQ(l->GetFeatureCount(), 3);
  // With a filter set, the layer must not advertise its count as a fast one.
  EXPECT_FALSE(l->TestCapability(OLCFastFeatureCount));
  ASSERT_EQ(l->SetAttributeFilter(nullptr), OGRERR_NONE);

  // East of 50 degrees: the cut string's part at 180 and the last string.
  l->SetSpatialFilterRect(50, -90, 180, 90);
  // The expected ids are worked out from the clones with OGR's own geometry tests, envelopes first
  // and then the exact shapes, while the filter is still set on the layer, since its box is taken
  // from there.
  std::vector<GIntBig> expect;
  OGRPolygon box;
  OGREnvelope r;
  r.MinX = 50, r.MaxX = 180, r.MinY = -90, r.MaxY = 90;
  for (auto& f : all) {
    OGREnvelope fe;
    f->GetGeometryRef()->getEnvelope(&fe);
    if (fe.Intersects(r) && f->GetGeometryRef()->Intersects(l->GetSpatialFilter())) expect.push_back(f->GetFID());
  }
  // Pins the computed list too: string 1 has a part from 179 to 180 degrees and string 4 spans 90
  // to 100, while the others stay between -50 and 10.
  EXPECT_EQ(expect, std::vector<GIntBig>({1, 4}));
  EXPECT_EQ(fids(l), expect);
  EXPECT_EQ(l->GetFeatureCount(), 2);
  l->SetSpatialFilter(nullptr);
  EXPECT_EQ(fids(l).size(), 5u);
}

} // namespace

namespace {

// quarlen-export shows points as they are: where GDAL finds the driver,
// an OUTFILE in .dat is still no form of the exporter's, and nothing is
// written (the driver would have simplified the map).
TEST(Driver, IsNoFormOfTheExporter) {
  tempdir t;
  writestrings(t.file("few.dat"), fewstrings, 3600);
  // Both runs are separate processes that differ in the plugin path alone, so equal output shows
  // that a driver within reach changes nothing. That is also why loadkavel is not called here.
  const runresult plain = runprogram(QUARLEN_EXPORT_EXE, {t.file("few.dat"), t.file("out.dat")});
  const runresult withplugin = runwithenv(QUARLEN_EXPORT_EXE, {std::string("GDAL_DRIVER_PATH=") + PLUGINDIR},
                                          {t.file("few.dat"), t.file("out.dat")});
  EXPECT_EQ(plain.status, 2) << plain.out;
  EXPECT_EQ(withplugin.status, 2) << withplugin.out;
  EXPECT_EQ(withplugin.out, plain.out);
  EXPECT_FALSE(std::filesystem::exists(t.file("out.dat")));
}

TEST(Driver, GdalsProgramsListItWithItsCreationOptions) {
  const runresult formats = gdaltool("ogrinfo", {"--formats"});
  EXPECT_EQ(formats.status, 0) << formats.out;
  // In GDAL's listing, rw+ marks a driver that can read and also create datasets.
  EXPECT_NE(formats.out.find("KAVEL -vector- (rw+): KAVEL .DAT map lines"), std::string::npos) << formats.out;
  const runresult format = gdaltool("ogrinfo", {"--format", "KAVEL"});
  EXPECT_EQ(format.status, 0) << format.out;
  // Each option is matched as literal text from GDAL's output, so a changed default, range or
  // attribute order fails here and the string has to follow.
  for (const char* option : {"name=\"TOLERANCE\" type=\"float\" default=\"5\"", "name=\"MAXDIST\" type=\"float\" default=\"100\"",
                             "name=\"ANGLES\" type=\"int\" min=\"1\" max=\"33554431\" default=\"65536\"",
                             "name=\"SHIFT\" type=\"int\" min=\"-7\" max=\"10\" default=\"3\"",
                             "name=\"ARCS\" type=\"string-select\" default=\"ALL\""})
    EXPECT_NE(format.out.find(option), std::string::npos) << option << "\n" << format.out;
}

} // namespace
