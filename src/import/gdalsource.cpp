// Every layer is read feature by feature; each line, and each ring of a
// polygon (outer and inner), becomes one string. Curves are made linear by
// GDAL, Z takes part in the transformation (a geocentric source needs it)
// and is dropped after it, M is dropped, points and empty geometries are
// counted and passed over. No latitude beyond 90 degrees north or south is
// taken, whatever the CRS.
//
// The source is only read: it is opened read-only, with no file written
// beside it (GML's .gfs schema guess). Before GDAL opens anything, the
// source and the files beside it that share its stem (a Shapefile's .dbf,
// a GeoPackage's journal) must be regular files or folders: opening a FIFO
// or a device would wait for ever, or read what is not a map. Coordinates go to WGS 84 longitude/latitude with longitude
// first whatever the axis order of the source's CRS; a source already in
// WGS 84 degrees is taken as it is, without a transformation, so that its
// values are not touched by any arithmetic before the rounding. A layer
// without a CRS is taken as longitude/latitude as long as its coordinates
// fit that.
#include "import/gdalsource.h"

#include <cerrno>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/messages.h"
#include "common/names.h"
#include "import/lineunits.h"
#include "import/progress.h"

// The largest magnitude a source coordinate may have before it is
// transformed: 10^10 is 250 turns of the Earth in metres and more in
// feet or degrees.
constexpr double FARTHEST = 1e10;

// The first line of GDAL's last error message, or a fallback.
static std::string gdalerror(const char* fallback) {
  std::string m = CPLGetLastErrorMsg();
  const size_t nl = m.find('\n');
  if (nl != std::string::npos) m.resize(nl);
  return m.empty() ? fallback : m;
}

// One line, whatever the names in it hold: a layer's name (or a file's)
// may hold line ends and other control characters, which are shown as
// escapes.
[[noreturn]] static void fail(const std::string& line) {
  std::string shown;
  for (const char ch : line) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\x%02x", c);
      shown += esc;
    } else shown += ch;
  }
  say("ERROR: %s\n", shown.c_str());
  endrun(EXIT_FAILED);
}

struct dsclose {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
struct ctfree {
  void operator()(OGRCoordinateTransformation* c) const { OGRCoordinateTransformation::DestroyCT(c); }
};

// How a layer's coordinates become longitude and latitude.
struct layerfrom {
  const char* name;
  bool swap = false; // the data's first axis is latitude
  bool nocrs = false;
  std::unique_ptr<OGRCoordinateTransformation, ctfree> ct;
};

struct reader {
  const importoptions& o;
  cbdwriter& w;
  importstats& st;
  arcgraph* arcs; // or nullptr: every ring and line to w whole
  layerfrom* from = nullptr;
  GIntBig fid = 0; // the feature being read
  std::vector<double> x, y, z;
  std::vector<int> ok; // the transformation's verdict on each point
  std::vector<llrec> line;

  // The layer's error line for the point (x, y), in the source's units.
  [[noreturn]] void failat(const char* what, double x, double y) const {
    char at[96];
    snprintf(at, sizeof at, " (%.17g, %.17g)", x, y);
    fail(std::string("layer ") + from->name + what + at);
  }

  void addcurve(const OGRSimpleCurve* c, int16_t level, bool ring) {
    const int n = c->getNumPoints();
    if (n == 0) {
      st.skippedempty++;
      return;
    }
    x.resize(size_t(n));
    y.resize(size_t(n));
    // Z only where it can change the outcome: a 2D transformation takes
    // the points as before.
    const bool withz = from->ct && c->Is3D();
    z.resize(withz ? size_t(n) : 0);
    c->getPoints(x.data(), sizeof(double), y.data(), sizeof(double), withz ? z.data() : nullptr,
                 withz ? sizeof(double) : 0);
    double* lon = from->swap ? y.data() : x.data();
    double* lat = from->swap ? x.data() : y.data();
    if (from->ct) {
      // GDAL's transformation takes time in proportion to how far out a
      // coordinate lies (it wraps longitudes a turn at a time), so a damaged
      // file could hold it for ever. No point on the Earth is this far out in
      // any coordinate system's units.
      for (int k = 0; k < n; k++) {
        const bool nearz = !withz || std::fabs(z[size_t(k)]) <= FARTHEST;
        if (!(std::fabs(x[size_t(k)]) <= FARTHEST && std::fabs(y[size_t(k)]) <= FARTHEST && nearz))
          failat(": a point lies too far out to be on the Earth", x[size_t(k)], y[size_t(k)]);
      }
      ok.assign(size_t(n), 0);
      if (!from->ct->Transform(size_t(n), x.data(), y.data(), withz ? z.data() : nullptr, ok.data())) {
        size_t k = 0;
        while (k + 1 < size_t(n) && ok[k]) k++;
        failat(": a point can't be transformed to WGS 84", c->getX(int(k)), c->getY(int(k)));
      }
    }
    if (from->nocrs) {
      for (int k = 0; k < n; k++) {
        if (!(lon[k] >= -180 && lon[k] <= 360 && lat[k] >= -90 && lat[k] <= 90))
          failat(" has no CRS and its coordinates are not longitude/latitude", lon[k], lat[k]);
      }
    }
    for (int k = 0; k < n; k++) {
      if (!(lat[k] >= -90 && lat[k] <= 90)) {
        char at[160];
        snprintf(at, sizeof at, ", feature %lld: a point (%.17g, %.17g) has a latitude beyond -90 .. 90",
                 (long long)fid, lon[k], lat[k]);
        fail(std::string("layer ") + from->name + at);
      }
    }
    size_t bad = 0;
    char at[128];
    if (!tounits(lon, lat, size_t(n), o.shift, line, bad)) {
      snprintf(at, sizeof at, " (%.17g, %.17g) doesn't fit 32 bits at -shift %d", lon[bad], lat[bad], o.shift);
      fail(std::string("layer ") + from->name + ": a point" + at);
    }
    // An arc may run either way along its source.
    if (arcs ? !cbdlinefits(line.data(), line.size(), true) : !cbdaddline(w, line.data(), line.size(), level)) {
      // Only a latitude far outside -90 .. 90 makes such a step.
      snprintf(at, sizeof at, " has a step longer than the CBD format holds at -shift %d", o.shift);
      fail(std::string("layer ") + from->name + ": a line" + at);
    }
    if (arcs) (ring ? arcaddring : arcaddline)(*arcs, line.data(), line.size(), level);
    st.strings++;
    st.points += long(line.size());
  }

  void addgeometry(const OGRGeometry* g) {
    if (!g || g->IsEmpty()) {
      st.skippedempty++;
      return;
    }
    const OGRwkbGeometryType t = wkbFlatten(g->getGeometryType());
    if (OGR_GT_IsNonLinear(t)) {
      std::unique_ptr<OGRGeometry> linear(g->getLinearGeometry());
      if (linear && !OGR_GT_IsNonLinear(wkbFlatten(linear->getGeometryType()))) addgeometry(linear.get());
      else st.skippedother++;
      return;
    }
    switch (t) {
    case wkbLineString:
      addcurve(g->toSimpleCurve(), 1, false);
      break;
    case wkbLinearRing:
      addcurve(g->toSimpleCurve(), 1, true);
      break;
    case wkbPolygon:
    case wkbTriangle: {
      // Outer rings are rank 1, holes rank 2, as land and lakes in
      // shoreline data.
      const OGRPolygon* p = g->toPolygon();
      if (const OGRLinearRing* r = p->getExteriorRing()) addcurve(r, 1, true);
      for (int k = 0; k < p->getNumInteriorRings(); k++) addcurve(p->getInteriorRing(k), 2, true);
      break;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
      const OGRGeometryCollection* c = g->toGeometryCollection();
      for (int k = 0; k < c->getNumGeometries(); k++) addgeometry(c->getGeometryRef(k));
      break;
    }
    case wkbPolyhedralSurface:
    case wkbTIN: {
      const OGRPolyhedralSurface* s = g->toPolyhedralSurface();
      for (int k = 0; k < s->getNumGeometries(); k++) addgeometry(s->getGeometryRef(k));
      break;
    }
    case wkbPoint:
    case wkbMultiPoint:
      st.skippedpoints++;
      break;
    default:
      st.skippedother++;
    }
  }
};

// Sets up how the layer's coordinates become longitude and latitude.
static void crsof(OGRLayer* l, layerfrom& f) {
  const OGRSpatialReference* srs = l->GetSpatialRef();
  if (!srs) {
    f.nocrs = true;
    return;
  }
  OGRSpatialReference wgs;
  wgs.importFromEPSG(4326);
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const char* sameopts[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                            "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  if (srs->IsSame(&wgs, sameopts)) {
    // Which of the data's axes is longitude: the CRS's own axis order, seen
    // through the driver's mapping of data axes to CRS axes.
    const std::vector<int>& m = srs->GetDataAxisToSRSAxisMapping();
    const bool latfirst = srs->EPSGTreatsAsLatLong();
    if (m.size() >= 2 && ((m[0] == 1 && m[1] == 2) || (m[0] == 2 && m[1] == 1))) {
      f.swap = (m[0] == 1) == latfirst;
      return;
    }
  }
  CPLErrorReset();
  f.ct.reset(OGRCreateCoordinateTransformation(srs, &wgs));
  if (!f.ct) fail(std::string("layer ") + f.name + ": its CRS can't be transformed to WGS 84 (" +
                  gdalerror("no transformation") + ")");
}

static std::string layernames(GDALDataset* ds) {
  std::string s;
  for (int i = 0; i < ds->GetLayerCount(); i++) {
    if (i > 0) s += ", ";
    s += ds->GetLayer(i)->GetName();
  }
  return s.empty() ? "none" : s;
}

// A name that GDAL reads through one of its own file systems (/vsizip/,
// /vsicurl/) or as a connection string (PG:, WFS:), rather than as a file.
static bool gdalname(const std::string& s) {
  if (s.starts_with("/vsi")) return true;
  const size_t colon = s.find(':');
  return colon != std::string::npos && colon > 1 && s.find('/') > colon;
}

// Ends the run when the source, or a file that shares its stem beside it,
// is neither a regular file nor a folder, or when the source is a file
// that can't be opened; a folder's own entries are looked at too.
static void checksource(const std::string& src) {
  struct stat st;
  if (stat(src.c_str(), &st) != 0) return; // GDAL's names, and the reason, are for later
  if (!S_ISDIR(st.st_mode)) {
    if (const char* why = whynotinput(st.st_mode)) fail("can't open " + src + ": " + why);
    const int fd = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("can't open " + src + ": " + strerror(errno));
    close(fd);
  }
  std::string folder, stem;
  if (S_ISDIR(st.st_mode)) {
    folder = src + "/";
  } else {
    const size_t slash = src.rfind('/');
    folder = slash == std::string::npos ? "" : src.substr(0, slash + 1);
    stem = src.substr(folder.size());
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
  }
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return;
  std::string bad;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!stem.empty() && !(name.starts_with(stem) && name.size() > stem.size() &&
                           (name[stem.size()] == '.' || name[stem.size()] == '-')))
      continue;
    struct stat es;
    if (stat((folder + name).c_str(), &es) == 0 && !S_ISREG(es.st_mode) && !S_ISDIR(es.st_mode)) {
      bad = folder + name;
      break;
    }
  }
  closedir(d);
  if (!bad.empty())
    fail("can't open " + src + ": " + bad + (S_ISDIR(st.st_mode) ? " in it" : " beside it") + " is not a regular file");
}

// Whether the GML driver may take the source, by its own test of the name
// and the first bytes, which opens nothing. GDALIdentifyDriverEx would open
// a source that test cannot settle (a gzip'd .gml.gz) with the driver's
// defaults, which read it through and leave an index of it beside it; such
// a source gets the option, as the driver may take it.
static bool gmlmaytake(const std::string& source) {
  GDALDriver* const gml = GetGDALDriverManager()->GetDriverByName("GML");
  if (!gml) return false;
  if (!gml->pfnIdentify) return true;
  GDALOpenInfo oi(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  return gml->pfnIdentify(&oi) != 0; // yes, or not without opening it
}

void readsource(const importoptions& o, cbdwriter& w, importstats& st, arcgraph* arcs) {
  checksource(o.source);
  CPLErrorReset();
  // Nothing written beside the source: no .gfs file beside a GML source
  // that has no schema, and no .db file of the Czech cadastral driver, whose
  // working database is kept in memory (unless the user names one) for as
  // long as the source is read. GDAL's drivers probe a file by its bytes,
  // so any source may come to that driver. The GML driver's option goes
  // only to a source that driver recognises: every other driver warns of
  // an option it does not know, and one that then fails to open the source
  // would leave that warning as the last word on why.
  const char* const openoptions[] = {gmlmaytake(o.source) ? "WRITE_GFS=NO" : nullptr, nullptr};
  const CPLConfigOptionSetter vfkdb("OGR_VFK_DB_NAME", ":memory:", true);
  std::unique_ptr<GDALDataset, dsclose> ds(
      GDALDataset::Open(o.source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, openoptions, nullptr));
  if (!ds) {
    struct stat sst;
    if (!gdalname(o.source) && stat(o.source.c_str(), &sst) != 0)
      fail("can't open " + o.source + ": " + strerror(errno));
    fail("can't open " + o.source + " as vector data: " + gdalerror("no driver recognises it"));
  }
  readdataset(o, ds.get(), w, st, arcs);
}

void readdataset(const importoptions& o, GDALDataset* ds, cbdwriter& w, importstats& st, arcgraph* arcs) {
  std::vector<OGRLayer*> layers;
  if (o.layers.empty()) {
    for (int i = 0; i < ds->GetLayerCount(); i++) layers.push_back(ds->GetLayer(i));
  } else {
    for (const std::string& name : o.layers) {
      OGRLayer* l = ds->GetLayerByName(name.c_str());
      if (!l) fail(o.source + " has no layer " + name + " (its layers: " + layernames(ds) + ")");
      layers.push_back(l);
    }
  }

  // Counts for the progress bar, where the driver knows them cheaply.
  long long total = 0;
  for (OGRLayer* l : layers) {
    const long long n = l->GetFeatureCount(FALSE);
    if (n < 0) {
      total = -1;
      break;
    }
    total += n;
  }
  progressbar bar;
  bar.enabled = !o.quiet && total > 0;

  reader r{o, w, st, arcs, nullptr, 0, {}, {}, {}, {}, {}};
  for (OGRLayer* l : layers) {
    layerfrom f;
    f.name = l->GetName();
    crsof(l, f);
    r.from = &f;
    CPLErrorReset();
    if (o.haswhere) {
      // Some drivers hand the filter on to a database, which only refuses
      // it when the first feature is asked for.
      bool ok = l->SetAttributeFilter(o.where.c_str()) == OGRERR_NONE;
      if (ok) {
        l->ResetReading();
        delete l->GetNextFeature();
        ok = CPLGetLastErrorType() < CE_Failure;
      }
      if (!ok) fail("-where rejected for layer " + std::string(f.name) + ": " + gdalerror("invalid filter"));
    }
    if (!o.haswhere) {
      // Only geometry is read: the attributes need not be parsed.
      std::vector<std::string> names;
      OGRFeatureDefn* defn = l->GetLayerDefn();
      for (int k = 0; k < defn->GetFieldCount(); k++) names.push_back(defn->GetFieldDefn(k)->GetNameRef());
      names.push_back("OGR_STYLE");
      std::vector<const char*> p;
      for (const std::string& s : names) p.push_back(s.c_str());
      p.push_back(nullptr);
      l->SetIgnoredFields(p.data());
    }
    st.layers++;
    l->ResetReading();
    while (OGRFeature* ft = l->GetNextFeature()) {
      std::unique_ptr<OGRFeature> hold(ft);
      r.fid = ft->GetFID();
      st.features++;
      const int ng = ft->GetGeomFieldCount();
      if (ng == 0) st.skippedempty++;
      for (int k = 0; k < ng; k++) r.addgeometry(ft->GetGeomFieldRef(k));
      if ((st.features & 1023) == 0) progressto(bar, double(st.features) / double(total));
    }
    if (CPLGetLastErrorType() >= CE_Failure)
      fail("reading layer " + std::string(f.name) + " of " + o.source + " failed: " + gdalerror("read error"));
  }
  progressend(bar);
}
