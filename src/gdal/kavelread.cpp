// The driver's reading side. A KAVEL file can only be decoded from its
// front and stores no string count, so opening a file decodes it once with
// the library's reader, keeping nothing but the counts: the number of
// strings, the extent and whether any string crosses the antimeridian. That
// one pass (a few milliseconds for the world at the usage text's settings)
// answers the feature count and the extent at once, and finds a damaged
// file before the first feature is asked for. Features in order are then
// decoded again string by string, in a fixed amount of memory; the first
// request by FID (GetFeature, SetNextByIndex) decodes the whole file once
// more into memory (8 bytes a point) with the index of every string's
// first point, from which every feature is made from then on.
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

// Where the file's bytes are: a file by name, or bytes in memory (the whole
// file read from one of GDAL's virtual file systems).
struct kavelsource {
  std::string path;
  std::unique_ptr<GByte, decltype(&VSIFree)> bytes{nullptr, &VSIFree};
  size_t size = 0;

  quarlen_status open(readerptr& r, quarlen_error& err) const {
    quarlen_reader* p = nullptr;
    const quarlen_status status = bytes ? quarlen_reader_open_memory(bytes.get(), size, &p, &err)
                                        : quarlen_reader_open_file(path.c_str(), &p, &err);
    r.reset(p);
    return status;
  }
};

// The library's strings in pieces of up to BATCH points.
struct piecereader {
  static constexpr size_t BATCH = 65536;
  std::vector<int32_t> lon = std::vector<int32_t>(BATCH), lat = std::vector<int32_t>(BATCH);
  size_t n = 0;
  int more = 0;
  quarlen_status next(quarlen_reader* r, quarlen_error& err) {
    return quarlen_reader_next_string(r, lon.data(), lat.data(), BATCH, &n, &more, &err);
  }
  void appendto(std::vector<llrec>& pts) const {
    const size_t at = pts.size();
    pts.resize(at + n);
    llrec* to = pts.data() + at;
    for (size_t i = 0; i < n; i++) to[i] = {lon[i], lat[i]};
  }
};

// What the opening pass finds.
struct kavelsummary {
  angleunit u{};
  GIntBig strings = 0;
  bool cut = false;   // some string crosses the antimeridian
  OGREnvelope extent; // of the features' geometries
};

// Decodes every string of the reader for the summary; false, with the
// reason in err, when the file turns out damaged.
//
// A decoded longitude already lies in [-units/2, units - units/2), where it
// is its own scaledlon; a step of more than half a turn is where cutstring
// cuts, and a cut string reaches both 180 and -180.
bool summarize(quarlen_reader* r, kavelsummary& k, quarlen_error& err) {
  piecereader p;
  const int64_t units = k.u.whole;
  int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN, prev = 0;
  bool instring = false;
  for (;;) {
    const quarlen_status status = p.next(r, err);
    if (status == QUARLEN_END) break;
    if (status != QUARLEN_OK) return false;
    if (!instring) k.strings++;
    for (size_t i = 0; i < p.n; i++) {
      const int32_t x = p.lon[i], y = p.lat[i];
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
      const int64_t d = int64_t(x) - prev;
      if ((instring || i > 0) && (2 * d > units || 2 * d < -units)) k.cut = true;
      prev = x;
    }
    instring = p.more != 0;
  }
  if (k.strings == 0) return true;
  const int32_t n = k.u.decimals;
  k.extent.MinX = k.cut ? degvalued(-180.0, n) : degvalue(k.u, scaledlon(k.u, x0), n);
  k.extent.MaxX = k.cut ? degvalued(180.0, n) : degvalue(k.u, scaledlon(k.u, x1), n);
  k.extent.MinY = degvalue(k.u, scaledlat(k.u, y0), n);
  k.extent.MaxY = degvalue(k.u, scaledlat(k.u, y1), n);
  return true;
}

// Every point of the file, and where each string begins.
struct kavelstrings {
  std::vector<llrec> pts;
  std::vector<int32_t> first; // string s is pts[first[s]] .. pts[first[s + 1] - 1]
};

bool readstrings(quarlen_reader* r, kavelstrings& k, quarlen_error& err) {
  piecereader p;
  const int64_t count = quarlen_reader_point_count(r);
  k.pts.reserve(size_t(std::min<int64_t>(count, int64_t(1) << 24)));
  bool instring = false;
  for (;;) {
    const quarlen_status status = p.next(r, err);
    if (status == QUARLEN_END) break;
    if (status != QUARLEN_OK) return false;
    if (!instring) k.first.push_back(int32_t(k.pts.size()));
    p.appendto(k.pts);
    instring = p.more != 0;
  }
  k.first.push_back(int32_t(k.pts.size()));
  return true;
}

class kavellayer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<kavellayer> {
  DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(kavellayer)

public:
  kavellayer(const char* name, kavelsource&& source, const kavelsummary& summary)
      : src(std::move(source)), k(summary) {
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
    if (fid < 0 || fid >= k.strings || !load()) return nullptr;
    return stored(int32_t(fid));
  }

  OGRErr SetNextByIndex(GIntBig i) override {
    if (filtered()) return OGRLayer::SetNextByIndex(i);
    if (i < 0) return OGRERR_FAILURE;
    if (i > 0 && i < k.strings && !load()) return OGRERR_FAILURE;
    next = i;
    return OGRERR_NONE;
  }

  GIntBig GetFeatureCount(int force) override {
    if (filtered()) return OGRLayer::GetFeatureCount(force);
    return k.strings;
  }

  OGRErr GetExtent(OGREnvelope* e, int) override {
    if (k.strings == 0) return OGRERR_FAILURE;
    *e = k.extent;
    return OGRERR_NONE;
  }
  OGRErr GetExtent(int field, OGREnvelope* e, int force) override {
    if (field == 0) return GetExtent(e, force);
    CPLError(CE_Failure, CPLE_AppDefined, "Invalid geometry field index : %d", field);
    return OGRERR_FAILURE;
  }

  int TestCapability(const char* c) override {
    if (EQUAL(c, OLCRandomRead) || EQUAL(c, OLCFastGetExtent) || EQUAL(c, OLCStringsAsUTF8)) return TRUE;
    if (EQUAL(c, OLCFastFeatureCount) || EQUAL(c, OLCFastSetNextByIndex)) return !filtered();
    return FALSE;
  }

private:
  kavelsource src;
  kavelsummary k;
  OGRFeatureDefn* defn;
  OGRSpatialReference* srs;
  GIntBig next = 0; // the next feature in order
  // Reading in order: the reader stands before string `streamat`, whose
  // points go to `cur`.
  readerptr stream;
  GIntBig streamat = 0;
  piecereader pieces;
  std::vector<llrec> cur;
  // The whole file, once a feature was asked for by FID.
  kavelstrings all;
  bool loaded = false;
  // Reused for every feature.
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  std::vector<double> xs, ys;

  bool filtered() const { return m_poFilterGeom != nullptr || m_poAttrQuery != nullptr; }

  // Reports a failure to read the file again (it changed since it was
  // opened, or memory ran out) and gives false.
  bool failed(const char* why) {
    CPLError(CE_Failure, CPLE_FileIO, "KAVEL: %s: %s", src.path.c_str(), why);
    return false;
  }

  bool load() {
    if (loaded) return true;
    quarlen_error err = QUARLEN_ERROR_INIT;
    readerptr r;
    try {
      if (src.open(r, err) != QUARLEN_OK || !readstrings(r.get(), all, err)) return failed(err.message);
    } catch (const std::bad_alloc&) {
      return failed("not enough memory for its points");
    }
    if (GIntBig(all.first.size()) - 1 != k.strings) return failed("the file changed since it was opened");
    loaded = true;
    stream.reset();
    return true;
  }

  // The next string in order into cur.
  bool readnext() {
    quarlen_error err = QUARLEN_ERROR_INIT;
    if (!stream || streamat != next) {
      if (next != 0) return failed("lost its place in the file");
      if (src.open(stream, err) != QUARLEN_OK) return failed(err.message);
      streamat = 0;
    }
    cur.clear();
    do {
      const quarlen_status status = pieces.next(stream.get(), err);
      if (status == QUARLEN_END) return failed("the file changed since it was opened");
      if (status != QUARLEN_OK) return failed(err.message);
      pieces.appendto(cur);
    } while (pieces.more);
    streamat++;
    return true;
  }

  OGRFeature* GetNextRawFeature() {
    if (next < 0 || next >= k.strings) return nullptr;
    if (loaded) return stored(int32_t(next++));
    if (!readnext()) return nullptr;
    return feature(int32_t(next++), cur.data(), 0, int32_t(cur.size()));
  }

  OGRFeature* stored(int32_t s) {
    const int32_t first = all.first[size_t(s)];
    return feature(s, all.pts.data(), first, all.first[size_t(s) + 1] - first);
  }

  OGRLineString* part(const llrec* pts, int32_t from, int32_t to) {
    const size_t n = size_t(to - from);
    xs.resize(n);
    ys.resize(n);
    for (size_t i = 0; i < n; i++) posdegrees(k.u, pts, pos[size_t(from) + i], k.u.decimals, xs[i], ys[i]);
    auto* l = new OGRLineString();
    l->setPoints(int(n), xs.data(), ys.data());
    return l;
  }

  // String s, the n points pts[first] ...
  OGRFeature* feature(int32_t s, const llrec* pts, int32_t first, int32_t n) {
    auto* f = new OGRFeature(defn);
    f->SetFID(s);
    f->SetField(0, s);
    f->SetField(1, n);
    OGRGeometry* g;
    if (n == 1) {
      pos.assign(2, partpos{first, 0, 0});
      g = part(pts, 0, 2);
    } else {
      cutstring(k.u, pts, first, n, pos, ends);
      if (ends.size() == 1) {
        g = part(pts, 0, ends[0]);
      } else {
        auto* m = new OGRMultiLineString();
        for (size_t p = 0; p < ends.size(); p++) m->addGeometryDirectly(part(pts, p == 0 ? 0 : ends[p - 1], ends[p]));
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
  kavelsource src;
  src.path = path;
  if (STARTS_WITH(path, "/vsi")) {
    GByte* bytes = nullptr;
    vsi_l_offset size = 0;
    if (!VSIIngestFile(nullptr, path, &bytes, &size, -1)) {
      CPLError(CE_Failure, CPLE_OpenFailed, "KAVEL: can't read %s", path);
      return nullptr;
    }
    src.bytes.reset(bytes);
    src.size = size_t(size);
  }
  quarlen_error err = QUARLEN_ERROR_INIT;
  readerptr r;
  kavelsummary k;
  if (src.open(r, err) != QUARLEN_OK || !(makeunit(double(quarlen_reader_units(r.get())), k.u) &&
                                          summarize(r.get(), k, err))) {
    CPLError(CE_Failure, CPLE_OpenFailed, "KAVEL: %s: %s", path, err.message);
    return nullptr;
  }
  auto layer = std::make_unique<kavellayer>(CPLGetBasename(path), std::move(src), k);
  return new kaveldataset(path, std::move(layer));
}
