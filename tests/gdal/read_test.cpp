// Reading through the driver: the real data at every usage setting gives
// the points of quarlen-export's text form and the very numbers of its
// GeoJSON, and that GeoJSON written back through the driver gives the same
// file.
#include <cmath>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <memory>
#include <ogrsf_frmts.h>

#include "gdal/gdalsupport.h"
#include "support/cbdwriter.h"

namespace {

struct dsclose {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using dsptr = std::unique_ptr<GDALDataset, dsclose>;
using line = std::vector<std::pair<long, long>>;

// Every position of a geometry, parts one after the other.
std::vector<std::pair<double, double>> positions(const OGRGeometry* g) {
  std::vector<std::pair<double, double>> out;
  auto add = [&](const OGRLineString* l) {
    for (int i = 0; i < l->getNumPoints(); i++) out.push_back({l->getX(i), l->getY(i)});
  };
  if (wkbFlatten(g->getGeometryType()) == wkbLineString) add(g->toLineString());
  else
    for (const OGRGeometry* p : *g->toMultiLineString()) add(p->toLineString());
  return out;
}

// Checks the feature against the string in units: every position is the
// next point in degrees (rounded to units it is that point, a longitude a
// whole turn off being the same) or a cut at the antimeridian (+-180); a
// string of one point is a line of two equal positions.
void checkstring(OGRFeature* f, const line& expect, long units, long s) {
  const OGRGeometry* g = f->GetGeometryRef();
  ASSERT_NE(g, nullptr) << "string " << s;
  const auto pos = positions(g);
  auto unit = [units](double deg) { return long(std::nearbyint(deg * double(units) / 360.0)); };
  auto same = [&](const std::pair<double, double>& p, const std::pair<long, long>& q) {
    return (unit(p.first) - q.first) % units == 0 && unit(p.second) == q.second;
  };
  if (expect.size() == 1) {
    ASSERT_EQ(pos.size(), 2u) << "string " << s;
    EXPECT_TRUE(same(pos[0], expect[0]) && pos[1] == pos[0]) << "string " << s;
    return;
  }
  size_t next = 0;
  for (const auto& p : pos) {
    if (next < expect.size() && same(p, expect[next])) next++;
    else ASSERT_EQ(std::fabs(p.first), 180.0) << "string " << s << " position (" << p.first << ", " << p.second << ")";
  }
  EXPECT_EQ(next, expect.size()) << "string " << s;
}

class RealData : public testing::TestWithParam<const char*> {};

TEST_P(RealData, ReadsThePointsOfTheExportAndWritesTheSameBytesFromItsGeoJson) {
  const std::string data = datadir();
  if (data.empty()) GTEST_SKIP() << "no real data beside the checkout";
  loadkavel();
  for (const datasetting& st : datasettings) {
    SCOPED_TRACE(std::string(GetParam()) + " at " + st.tol + " " + st.maxdist + " " + st.units);
    tempdir t;
    const std::string dat = t.file("f.dat");
    ASSERT_EQ(runexe({data + "/" + GetParam(), dat, st.tol, st.maxdist, st.units}).status, 0);
    ASSERT_EQ(runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("f.txt")}).status, 0);
    ASSERT_EQ(runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("f.geojson")}).status, 0);
    const auto strings = readtextform(t.file("f.txt"));
    const long units = atol(st.units);

    dsptr ds(openvector(dat));
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetLayerCount(), 1);
    OGRLayer* l = ds->GetLayer(0);
    ASSERT_EQ(l->GetFeatureCount(FALSE), GIntBig(strings.size()));
    long s = 0;
    for (auto& f : *l) {
      ASSERT_LT(s, long(strings.size()));
      EXPECT_EQ(f->GetFID(), s);
      EXPECT_EQ(f->GetFieldAsInteger("index"), s);
      EXPECT_EQ(f->GetFieldAsInteger("points"), long(strings[size_t(s)].size()));
      checkstring(f.get(), strings[size_t(s)], units, s);
      if (HasFatalFailure()) return;
      s++;
    }
    EXPECT_EQ(s, long(strings.size()));

    // The very numbers of the export's GeoJSON, as GDAL reads them there.
    dsptr json(openvector(t.file("f.geojson")));
    ASSERT_TRUE(json);
    OGRLayer* jl = json->GetLayer(0);
    l->ResetReading();
    s = 0;
    for (auto& f : *jl) {
      std::unique_ptr<OGRFeature> k(l->GetNextFeature());
      ASSERT_TRUE(k) << "string " << s;
      const OGRGeometry *a = k->GetGeometryRef(), *b = f->GetGeometryRef();
      ASSERT_EQ(wkbFlatten(a->getGeometryType()), wkbFlatten(b->getGeometryType())) << "string " << s;
      ASSERT_EQ(positions(a), positions(b)) << "string " << s;
      s++;
    }
    EXPECT_EQ(std::unique_ptr<OGRFeature>(l->GetNextFeature()), nullptr);
    EXPECT_EQ(s, long(strings.size()));

    // Back through the driver, keeping every point at the file's units and
    // every string whole (not cut into arcs).
    const std::string angles = std::string("ANGLES=") + st.units;
    const char* args[] = {"-f",    "KAVEL", "-dsco", "TOLERANCE=0",  "-dsco", "MAXDIST=0", "-dsco",
                          angles.c_str(), "-dsco", "ARCS=NONE", nullptr};
    GDALVectorTranslateOptions* o = GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH src = GDALOpenEx(t.file("f.geojson").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(src, nullptr);
    int usage = 0;
    GDALDatasetH out = GDALVectorTranslate(t.file("back.dat").c_str(), nullptr, 1, &src, o, &usage);
    GDALVectorTranslateOptionsFree(o);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALClose(src);
    EXPECT_EQ(readbytes(t.file("back.dat")), readbytes(dat));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealData, testing::ValuesIn(datafiles));

} // namespace
