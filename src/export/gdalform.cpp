// Features go through GDAL's vector API one string at a time, inside one
// transaction where the driver has them (a GeoPackage is otherwise slow).
// A string's positions are the numbers the GeoJSON form prints, read back
// as doubles, so both forms stand for the same values and a reader that
// rounds them gets the stored units again. A one-point string is a
// LineString of two equal positions, as in the GeoJSON form.
//
// A driver may write several files for one name (a Shapefile's .shp, .shx,
// .dbf, .prj, ...), so everything is made in a fresh folder beside the
// named file and moved up when complete.
#include "export/gdalform.h"

#include <cpl_error.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gdal_priv.h>
#include <memory>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "common/outfile.h"
#include "common/quietgdal.h"
#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/joinstrings.h"

// The driver that creates vector files with the longest ending that the
// name has, or null.
static GDALDriver* driverfor(const char* name) {
  const size_t n = strlen(name);
  GDALDriverManager* m = GetGDALDriverManager();
  GDALDriver* best = nullptr;
  size_t bestlen = 0;
  for (int i = 0; i < m->GetDriverCount(); i++) {
    GDALDriver* d = m->GetDriver(i);
    if (!d->GetMetadataItem(GDAL_DCAP_VECTOR) || !d->GetMetadataItem(GDAL_DCAP_CREATE)) continue;
    const char* exts = d->GetMetadataItem(GDAL_DMD_EXTENSIONS);
    if (!exts) exts = d->GetMetadataItem(GDAL_DMD_EXTENSION);
    if (!exts) continue;
    char** list = CSLTokenizeString2(exts, " ", 0);
    for (char** e = list; e && *e; e++) {
      const size_t k = strlen(*e);
      if (k > 0 && k + 1 > bestlen && n > k + 1 && name[n - k - 1] == '.' && strcasecmp(name + n - k, *e) == 0) {
        best = d;
        bestlen = k + 1;
      }
    }
    CSLDestroy(list);
  }
  return best;
}

bool gdalforms() { return true; }

bool gdalformfor(const char* name) {
  quietgdal q;
  return driverfor(name) != nullptr;
}

static void addposition(OGRLineString& l, const angleunit& u, const partpos& p) {
  double lon, lat;
  posdegrees(u, ll, p, u.decimals, lon, lat);
  l.addPoint(lon, lat);
}

static void removetree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Writes the layer into the file path; false on any failure.
static bool writelayer(GDALDriver* drv, const std::string& path, const std::string& layername, const angleunit& u) {
  GDALDataset* ds = drv->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!ds) return false;
  bool ok = true;
  OGRSpatialReference srs;
  srs.importFromEPSG(4326);
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  char** lco = nullptr;
  // Geometry in a CSV file as WKT (else it has none); FlatGeobuf without
  // its spatial index, which would put the features in another order.
  if (EQUAL(drv->GetDescription(), "CSV")) lco = CSLSetNameValue(lco, "GEOMETRY", "AS_WKT");
  if (EQUAL(drv->GetDescription(), "FlatGeobuf")) lco = CSLSetNameValue(lco, "SPATIAL_INDEX", "NO");
  OGRLayer* layer = ds->CreateLayer(layername.c_str(), &srs, wkbUnknown, lco);
  CSLDestroy(lco);
  if (!layer) ok = false;
  if (ok) {
    OGRFieldDefn index("index", OFTInteger), points("points", OFTInteger);
    ok = layer->CreateField(&index) == OGRERR_NONE && layer->CreateField(&points) == OGRERR_NONE;
  }
  const bool transaction = ok && ds->StartTransaction(FALSE) == OGRERR_NONE;
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  for (int32_t s = 0; ok && s < numstrings(); s++) {
    const int32_t first = strfirst[size_t(s)], n = strfirst[size_t(s) + 1] - first;
    std::unique_ptr<OGRFeature> f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    f->SetField(0, int(s));
    f->SetField(1, int(n));
    if (n == 1) {
      auto l = std::make_unique<OGRLineString>();
      addposition(*l, u, {first, 0, 0});
      addposition(*l, u, {first, 0, 0});
      f->SetGeometryDirectly(l.release());
    } else {
      cutstring(u, first, n, pos, ends);
      auto part = [&](size_t k) {
        auto l = std::make_unique<OGRLineString>();
        for (int32_t i = k == 0 ? 0 : ends[k - 1]; i < ends[k]; i++) addposition(*l, u, pos[size_t(i)]);
        return l;
      };
      if (ends.size() == 1) {
        f->SetGeometryDirectly(part(0).release());
      } else {
        auto m = std::make_unique<OGRMultiLineString>();
        for (size_t k = 0; k < ends.size(); k++) m->addGeometryDirectly(part(k).release());
        f->SetGeometryDirectly(m.release());
      }
    }
    ok = layer->CreateFeature(f.get()) == OGRERR_NONE;
  }
  if (transaction && ds->CommitTransaction() != OGRERR_NONE) ok = false;
  CPLErrorReset();
  GDALClose(ds);
  if (CPLGetLastErrorType() >= CE_Failure) ok = false;
  return ok;
}

bool writegdalform(const char* name, const angleunit& u) {
  outerror = 0; // written without an output file of ours: no reason of its own to report
  quietgdal q;
  GDALDriver* drv = driverfor(name);
  if (!drv) return false;
  const std::string full = name;
  const size_t slash = full.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
  const std::string base = full.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string layername = base.substr(0, base.find('.'));
  if (layername.empty()) layername = "strings";
  // A driver may write several files, which the signal handler cannot
  // remove by one name: the ending signals wait until the folder is gone,
  // and one that came meanwhile leaves nothing but the earlier files.
  holdsignals hold;
  std::string tmp = folder + "." + base + ".XXXXXX";
  if (!mkdtemp(tmp.data())) return false;
  bool ok = writelayer(drv, tmp + "/" + base, layername, u) && !endsignalwaits();
  // Move every file up, the one with the name itself last.
  std::vector<std::string> made;
  if (DIR* d = opendir(tmp.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && base != e->d_name) made.push_back(e->d_name);
    closedir(d);
  }
  made.push_back(base);
  for (const std::string& m : made) {
    if (!ok) break;
    ok = rename((tmp + "/" + m).c_str(), (folder + m).c_str()) == 0;
  }
  removetree(tmp);
  return ok;
}
