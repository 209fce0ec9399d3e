// The driver's reading side. A KAVEL file can only be decoded from its
// front and stores no string count, so opening a file decodes it once with
// the library's reader and keeps its points (8 bytes each) with the index
// of every string's first point. That one pass (a few milliseconds for the
// world at the usage text's settings) gives the feature count, the extent
// and whether any string crosses the antimeridian before the first feature
// is asked for; features are then made from memory, in order or by FID.
//
// A feature is string s: FID and field index s, field points its point
// count, and its geometry exactly as the export's GeoJSON form has it (the
// same degrees, read from the same decimal digits; the same cuts at the
// antimeridian, which make a MultiLineString; one point as a LineString of
// two equal positions). The layer's geometry type is LineString, or any
// when some string is cut.
#include "gdal/kavelread.h"

#include <cstring>
#include <gdal_priv.h>
#include <memory>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <quarlen/quarlen.h>
#include <string>
#include <vector>

#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/degrees.h"
#include "readers/kavelstream.h"
#include "writer/kavelformat.h"

// The longest header and code tables: 8 bytes, four dimensions and two
// tables of MAXDIM x MAXDIM lengths.
constexpr int TABLEBYTES = HEADERBYTES + (4 * DIMBITS + 2 * MAXDIM * MAXDIM * LENBITS + 7) / 8;

int kavelidentify(GDALOpenInfo* info) {
  // The smallest file: a header and three bytes of zero dimensions.
  if (!info->fpL || info->nHeaderBytes < HEADERBYTES + 3) return FALSE;
  const int32_t units = int32_t(loadle32(info->pabyHeader));
  const int32_t count = int32_t(loadle32(info->pabyHeader + 4));
  if (units <= 0 || units >= MAXANGLES || count < 0) return FALSE;
  VSIStatBufL st;
  if (VSIStatL(info->pszFilename, &st) != 0) return FALSE;
  if (info->nHeaderBytes < TABLEBYTES && st.st_size > info->nHeaderBytes) info->TryToIngest(TABLEBYTES);
  auto bits = std::make_unique<bitreader>();
  auto tables = std::make_unique<decodetables>();
  bitsource(*bits, info->pabyHeader, size_t(info->nHeaderBytes));
  kavelheader h;
  return kavelstart(*bits, *tables, int64_t(st.st_size), h) == STARTED;
}

namespace {

struct readerclose {
  void operator()(quarlen_reader* r) const { quarlen_reader_close(r); }
};
using readerptr = std::unique_ptr<quarlen_reader, readerclose>;

// The decoded file.
struct kavelstrings {
  angleunit u{};
  std::vector<llrec> pts;
  std::vector<int32_t> first; // string s is pts[first[s]] .. pts[first[s + 1] - 1]
  bool cut = false;           // some string crosses the antimeridian
  OGREnvelope extent;         // of the features' geometries
};

// Reads every string of the reader into k; false, with the reason in err,
// when the file turns out damaged or too large.
bool readstrings(quarlen_reader* r, kavelstrings& k, quarlen_error& err) {
  constexpr size_t BATCH = 65536;
  std::vector<int32_t> lon(BATCH), lat(BATCH);
  const int64_t count = quarlen_reader_point_count(r);
  k.pts.reserve(size_t(std::min<int64_t>(count, int64_t(1) << 24)));
  bool instring = false;
  for (;;) {
    size_t n = 0;
    int more = 0;
    const quarlen_status status = quarlen_reader_next_string(r, lon.data(), lat.data(), BATCH, &n, &more, &err);
    if (status == QUARLEN_END) break;
    if (status != QUARLEN_OK) return false;
    if (!instring) k.first.push_back(int32_t(k.pts.size()));
    for (size_t i = 0; i < n; i++) k.pts.push_back({lon[i], lat[i]});
    instring = more != 0;
  }
  k.first.push_back(int32_t(k.pts.size()));
  return true;
}

// The extent and the cuts. A decoded longitude already lies in
// [-units/2, units - units/2), where it is its own scaledlon; a step of more
// than half a turn is where cutstring cuts, and a cut string reaches both
// 180 and -180.
void measure(kavelstrings& k) {
  const int64_t units = k.u.whole;
  int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
  const size_t ns = k.first.size() - 1;
  for (size_t s = 0; s < ns; s++) {
    const int32_t b = k.first[s], e = k.first[s + 1];
    for (int32_t i = b; i < e; i++) {
      const llrec p = k.pts[size_t(i)];
      x0 = std::min(x0, p.lon);
      x1 = std::max(x1, p.lon);
      y0 = std::min(y0, p.lat);
      y1 = std::max(y1, p.lat);
      if (i > b) {
        const int64_t d = int64_t(p.lon) - k.pts[size_t(i) - 1].lon;
        if (2 * d > units || 2 * d < -units) k.cut = true;
      }
    }
  }
  if (k.pts.empty()) return;
  const int32_t n = k.u.decimals;
  k.extent.MinX = k.cut ? degvalued(-180.0, n) : degvalue(k.u, scaledlon(k.u, x0), n);
  k.extent.MaxX = k.cut ? degvalued(180.0, n) : degvalue(k.u, scaledlon(k.u, x1), n);
  k.extent.MinY = degvalue(k.u, scaledlat(k.u, y0), n);
  k.extent.MaxY = degvalue(k.u, scaledlat(k.u, y1), n);
}

class kavellayer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<kavellayer> {
  DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(kavellayer)

public:
  kavellayer(const char* name, kavelstrings&& strings) : k(std::move(strings)) {
    defn = new OGRFeatureDefn(name);
    SetDescription(defn->GetName());
    defn->Reference();
    defn->SetGeomType(k.cut ? wkbUnknown : wkbLineString);
    OGRFieldDefn index("index", OFTInteger), points("points", OFTInteger);
    defn->AddFieldDefn(&index);
    defn->AddFieldDefn(&points);
    srs = new OGRSpatialReference();
    srs->importFromEPSG(4326);
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    defn->GetGeomFieldDefn(0)->SetSpatialRef(srs);
  }
  ~kavellayer() override {
    defn->Release();
    srs->Release();
  }

  void ResetReading() override { next = 0; }
  OGRFeatureDefn* GetLayerDefn() override { return defn; }

  OGRFeature* GetFeature(GIntBig fid) override {
    if (fid < 0 || fid >= strings()) return nullptr;
    return feature(int32_t(fid));
  }

  OGRErr SetNextByIndex(GIntBig i) override {
    if (filtered()) return OGRLayer::SetNextByIndex(i);
    if (i < 0) return OGRERR_FAILURE;
    next = i;
    return OGRERR_NONE;
  }

  GIntBig GetFeatureCount(int force) override {
    if (filtered()) return OGRLayer::GetFeatureCount(force);
    return strings();
  }

  OGRErr GetExtent(OGREnvelope* e, int) override {
    if (strings() == 0) return OGRERR_FAILURE;
    *e = k.extent;
    return OGRERR_NONE;
  }
  OGRErr GetExtent(int field, OGREnvelope* e, int force) override {
    if (field == 0) return GetExtent(e, force);
    if (field != 0) CPLError(CE_Failure, CPLE_AppDefined, "Invalid geometry field index : %d", field);
    return OGRERR_FAILURE;
  }

  int TestCapability(const char* c) override {
    if (EQUAL(c, OLCRandomRead) || EQUAL(c, OLCFastGetExtent) || EQUAL(c, OLCStringsAsUTF8)) return TRUE;
    if (EQUAL(c, OLCFastFeatureCount) || EQUAL(c, OLCFastSetNextByIndex)) return !filtered();
    return FALSE;
  }

private:
  kavelstrings k;
  OGRFeatureDefn* defn;
  OGRSpatialReference* srs;
  GIntBig next = 0;
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  std::vector<double> xs, ys;

  GIntBig strings() const { return GIntBig(k.first.size()) - 1; }
  bool filtered() const { return m_poFilterGeom != nullptr || m_poAttrQuery != nullptr; }

  OGRFeature* GetNextRawFeature() {
    if (next < 0 || next >= strings()) return nullptr;
    return feature(int32_t(next++));
  }

  OGRLineString* part(int32_t from, int32_t to) {
    const size_t n = size_t(to - from);
    xs.resize(n);
    ys.resize(n);
    for (size_t i = 0; i < n; i++) posdegrees(k.u, k.pts.data(), pos[size_t(from) + i], k.u.decimals, xs[i], ys[i]);
    auto* l = new OGRLineString();
    l->setPoints(int(n), xs.data(), ys.data());
    return l;
  }

  OGRFeature* feature(int32_t s) {
    const int32_t first = k.first[size_t(s)], n = k.first[size_t(s) + 1] - first;
    auto* f = new OGRFeature(defn);
    f->SetFID(s);
    f->SetField(0, s);
    f->SetField(1, n);
    OGRGeometry* g;
    if (n == 1) {
      pos.assign(2, partpos{first, 0, 0});
      g = part(0, 2);
    } else {
      cutstring(k.u, k.pts.data(), first, n, pos, ends);
      if (ends.size() == 1) {
        g = part(0, ends[0]);
      } else {
        auto* m = new OGRMultiLineString();
        for (size_t p = 0; p < ends.size(); p++) m->addGeometryDirectly(part(p == 0 ? 0 : ends[p - 1], ends[p]));
        g = m;
      }
    }
    g->assignSpatialReference(srs);
    f->SetGeometryDirectly(g);
    return f;
  }
};

class kaveldataset final : public GDALDataset {
public:
  kaveldataset(const char* path, std::unique_ptr<kavellayer> l) : layer(std::move(l)) { SetDescription(path); }
  int GetLayerCount() override { return 1; }
  OGRLayer* GetLayer(int i) override { return i == 0 ? layer.get() : nullptr; }
  int TestCapability(const char*) override { return FALSE; }

private:
  std::unique_ptr<kavellayer> layer;
};

} // namespace

GDALDataset* kavelopen(GDALOpenInfo* info) {
  if (!(info->nOpenFlags & GDAL_OF_VECTOR) || !kavelidentify(info)) return nullptr;
  const char* path = info->pszFilename;
  if (info->eAccess == GA_Update) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "KAVEL: %s can only be read; a KAVEL file is written whole (ogr2ogr -f KAVEL)", path);
    return nullptr;
  }
  // GDAL's virtual file systems (/vsimem/, /vsizip/, ...) are read whole
  // into memory; other names go to the library as files.
  GByte* bytes = nullptr;
  vsi_l_offset size = 0;
  quarlen_reader* r = nullptr;
  quarlen_error err = QUARLEN_ERROR_INIT;
  quarlen_status status;
  if (STARTS_WITH(path, "/vsi")) {
    if (!VSIIngestFile(nullptr, path, &bytes, &size, -1)) {
      CPLError(CE_Failure, CPLE_OpenFailed, "KAVEL: can't read %s", path);
      return nullptr;
    }
    status = quarlen_reader_open_memory(bytes, size_t(size), &r, &err);
  } else {
    status = quarlen_reader_open_file(path, &r, &err);
  }
  readerptr reader(r);
  std::unique_ptr<GByte, decltype(&VSIFree)> hold(bytes, &VSIFree);
  kavelstrings k;
  if (status == QUARLEN_OK) {
    makeunit(double(quarlen_reader_units(r)), k.u);
    try {
      if (!readstrings(r, k, err)) status = err.code;
    } catch (const std::bad_alloc&) {
      status = QUARLEN_ERR_MEMORY;
      snprintf(err.message, sizeof err.message, "not enough memory for its points");
    }
  }
  if (status != QUARLEN_OK) {
    CPLError(CE_Failure, CPLE_OpenFailed, "KAVEL: %s: %s", path, err.message);
    return nullptr;
  }
  measure(k);
  auto layer = std::make_unique<kavellayer>(CPLGetBasename(path), std::move(k));
  return new kaveldataset(path, std::move(layer));
}
