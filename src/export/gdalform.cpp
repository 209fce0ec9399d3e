// Features go through GDAL's vector API one string at a time, inside one
// transaction where the driver has them (a GeoPackage is otherwise slow).
// A string's positions are the numbers the GeoJSON form prints, read back
// as doubles, so both forms stand for the same values and a reader that
// rounds them gets the stored units again. A one-point string is a
// LineString of two equal positions, as in the GeoJSON form.
//
// A driver may write several files for one name (a Shapefile's .shp, .shx,
// .dbf, .prj, ...), or a folder (a FileGDB's .gdb). Everything is made in
// a fresh folder beside the named file. Once complete, the earlier set of
// that name goes into the same temporary folder, the new set moves up, and
// the temporary folder goes with the earlier set in it; a step that fails
// puts back what was moved. The earlier set is every name of the new set
// and every side file that the format's readers take with the name (an old
// .qix spatial index or .cpg code page beside a new Shapefile would make
// them misread it); a side file's ending counts in any letter case, since
// readers look for both (x.QIX goes with x.shp), the names themselves only
// as given. A side file that is an input of the run refuses the form.
//
// The signal handler removes a file by one name, never a folder of files,
// so the writing thread holds the ending signals back while the folder
// exists, and a thread of its own (signalwatch) takes them: it removes the
// folder and ends the process at once, whichever GDAL call is under way.
#include "export/gdalform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cpl_error.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gdal_priv.h>
#include <memory>
#include <mutex>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <strings.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/messages.h"
#include "common/names.h"
#include "common/outfile.h"
#include "common/quietgdal.h"
#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/joinstrings.h"

// Where several drivers create files of one ending, the one that writes
// them: GDAL's KML driver streams its features (the LIBKML driver builds
// the whole document first and takes minutes for the world's rivers).
static const struct {
  const char *ending, *driver;
} preferred[] = {{"kml", "KML"}, {"gdb", "OpenFileGDB"}};

// The driver that creates vector files with the longest ending that the
// name has, or null.
static GDALDriver* driverfor(const char* name) {
  const size_t n = strlen(name);
  GDALDriverManager* m = GetGDALDriverManager();
  GDALDriver* best = nullptr;
  size_t bestlen = 0;
  bool bestpreferred = false;
  for (int i = 0; i < m->GetDriverCount(); i++) {
    GDALDriver* d = m->GetDriver(i);
    if (!d->GetMetadataItem(GDAL_DCAP_VECTOR) || !d->GetMetadataItem(GDAL_DCAP_CREATE)) continue;
    // Our own driver, where GDAL has it as a plugin, writes through the
    // converter and so simplifies: never a form of the exporter, which
    // shows the points as they are.
    if (EQUAL(d->GetDescription(), "KAVEL")) continue;
    const char* exts = d->GetMetadataItem(GDAL_DMD_EXTENSIONS);
    if (!exts) exts = d->GetMetadataItem(GDAL_DMD_EXTENSION);
    if (!exts) continue;
    char** list = CSLTokenizeString2(exts, " ", 0);
    for (char** e = list; e && *e; e++) {
      const size_t k = strlen(*e);
      if (k == 0 || n <= k + 1 || name[n - k - 1] != '.' || strcasecmp(name + n - k, *e) != 0) continue;
      bool pref = false;
      for (const auto& p : preferred)
        if (strcasecmp(*e, p.ending) == 0 && EQUAL(d->GetDescription(), p.driver)) pref = true;
      if (k + 1 > bestlen || (k + 1 == bestlen && !bestpreferred)) {
        best = d;
        bestlen = k + 1;
        bestpreferred = pref;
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

// The files that go with a name of each ending, after the name's stem (or,
// for the SQLite journals, after the whole name).
static const struct {
  const char* ending;
  std::vector<const char*> stemmed, suffixed;
} sidefiles[] = {
    {"shp",
     {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx", ".shp.xml", ".qpj", ".fix", ".ain", ".aih",
      ".atx", ".ixs", ".mxs"},
     {}},
    {"tab", {".tab", ".dat", ".map", ".id", ".ind"}, {}},
    {"mif", {".mif", ".mid"}, {}},
    {"gml", {".gml", ".xsd", ".gfs"}, {}},
    {"csv", {".csv", ".csvt"}, {}},
    {"gpkg", {}, {"-wal", "-shm", "-journal"}},
    {"sqlite", {}, {"-wal", "-shm", "-journal"}},
};

// A name of the set: an entry of the folder is one when it begins with
// head exactly and goes on with tail in any letter case.
struct setname {
  std::string head, tail;
  bool matches(const char* entry) const {
    return strncmp(entry, head.c_str(), head.size()) == 0 && strcasecmp(entry + head.size(), tail.c_str()) == 0;
  }
};

// The folder part of name ("" or ending in '/'), and the rest.
static void splitname(const std::string& name, std::string& folder, std::string& base) {
  const size_t slash = name.rfind('/');
  folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  base = name.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The names that the form of this name (in its folder) replaces: base and
// the side files of its ending.
static std::vector<setname> setnames(const std::string& base) {
  std::vector<setname> s{{base, ""}};
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return s;
  const std::string stem = base.substr(0, dot), ending = base.substr(dot + 1);
  for (const auto& f : sidefiles) {
    if (strcasecmp(ending.c_str(), f.ending) != 0) continue;
    // The name itself only as given: X.SHP is another Shapefile than x.shp.
    for (const char* e : f.stemmed)
      if (strcasecmp(e + 1, ending.c_str()) != 0) s.push_back({stem, e});
    for (const char* e : f.suffixed) s.push_back({base, e});
  }
  return s;
}

// The folder's entries, sorted ("" means the current folder).
static std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.empty() ? "." : folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The entries of the folder that belong to the set.
static std::vector<std::string> present(const std::string& folder, const std::vector<setname>& set) {
  std::vector<std::string> out;
  for (const std::string& e : entries(folder))
    if (std::any_of(set.begin(), set.end(), [&](const setname& s) { return s.matches(e.c_str()); })) out.push_back(e);
  return out;
}

// The input that the file path is, or null.
static const std::string* isinput(const std::string& path, const std::vector<std::string>& inputs) {
  struct stat a, b;
  if (lstat(path.c_str(), &a) != 0) return nullptr;
  const bool follows = stat(path.c_str(), &b) == 0;
  for (const std::string& in : inputs) {
    struct stat x;
    if (stat(in.c_str(), &x) != 0) continue;
    if ((a.st_dev == x.st_dev && a.st_ino == x.st_ino) || (follows && b.st_dev == x.st_dev && b.st_ino == x.st_ino))
      return &in;
  }
  return nullptr;
}

static void sayreplacesinput(const char* name, const std::string& side, const std::string& input) {
  say("ERROR: writing %s would replace %s, the input %s; give the output another name\n", name, side.c_str(),
      input.c_str());
}

// True when the driver opens path as a dataset of its own: a driver may
// know its folders by their ending alone.
static bool opensas(const std::string& path, GDALDriver* drv) {
  const char* const only[] = {drv->GetDescription(), nullptr};
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, only, nullptr, nullptr);
  if (ds) GDALClose(ds);
  return ds != nullptr;
}

// The file that a form of the name replaces: the name, or the one at the
// end of its links (whose own folder then gets the side files). False, with
// the line printed, when no form can be written there: a name ending in /,
// a loop of links, a device, FIFO or socket (a form is files, never a
// stream), or a folder other than one that the driver itself writes.
static bool formtarget(const char* name, GDALDriver* drv, std::string& target) {
  target = name;
  const char* why = nullptr;
  struct stat st;
  if (!followlinks(target)) why = strerror(errno);
  else if (target.empty() || target.back() == '/') why = "a name ending in / is a folder's";
  else if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (!S_ISDIR(st.st_mode)) why = "it is no regular file, and a GDAL form is written as files";
    else if (!EQUAL(drv->GetDescription(), "OpenFileGDB")) why = "it is a folder"; // the one form that is one
    else if (!opensas(target, drv)) why = "it is a folder that is no FileGDB";
  }
  if (why) say("ERROR: won't write %s: %s; OUTFILE names the file to write\n", name, why);
  return why == nullptr;
}

bool gdalformrefused(const char* name, const std::vector<std::string>& inputs) {
  quietgdal q;
  GDALDriver* drv = driverfor(name);
  std::string target;
  if (!drv || !formtarget(name, drv, target)) return true;
  std::string folder, base;
  splitname(target, folder, base);
  for (const std::string& e : present(folder, setnames(base))) {
    if (const std::string* in = isinput(folder + e, inputs)) {
      sayreplacesinput(name, folder + e, *in);
      return true;
    }
  }
  return false;
}

static void addposition(OGRLineString& l, const angleunit& u, const partpos& p) {
  double lon, lat;
  posdegrees(u, ll, p, u.decimals, lon, lat);
  l.addPoint(lon, lat);
}

// The first line of GDAL's last message, or "".
static std::string gdalmessage() {
  std::string m = CPLGetLastErrorMsg();
  const size_t nl = m.find('\n');
  if (nl != std::string::npos) m.resize(nl);
  return m;
}

// Writes the layer into the file path; false on any failure. Adds to files
// the names (without their folder) of the files that the driver says make
// up the dataset.
static bool writelayer(GDALDriver* drv, const std::string& path, const std::string& layername,
                           const angleunit& u, std::vector<std::string>& files) {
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
  // A driver that keeps one kind of line geometry per layer (a FileGDB)
  // takes LineStrings into a layer of MultiLineStrings.
  const char* flags = drv->GetMetadataItem("GDAL_DMD_GEOMETRY_FLAGS");
  const bool onekind = flags && strstr(flags, "EquatesMultiAndSingleLineStringDuringWrite");
  OGRLayer* layer = ds->CreateLayer(layername.c_str(), &srs, onekind ? wkbMultiLineString : wkbUnknown, lco);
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
  if (char** list = ds->GetFileList()) {
    for (char** f = list; *f; f++) files.push_back(CPLGetFilename(*f));
    CSLDestroy(list);
  }
  const std::string failure = ok ? "" : gdalmessage();
  CPLErrorReset();
  GDALClose(ds);
  if (CPLGetLastErrorType() >= CE_Failure) ok = false;
  if (!ok && !failure.empty()) CPLError(CE_Failure, CPLE_AppDefined, "%s", failure.c_str());
  return ok;
}

// "ERROR: can't write NAME" with the system's reason err, or else GDAL's
// last message when it has one.
static void saycantwritegdal(const std::string& name, int err) {
  outerror = err;
  const std::string m = gdalmessage();
  if (err == 0 && !m.empty()) say("ERROR: can't write %s: %s\n", name.c_str(), m.c_str());
  else saycantwrite(name.c_str());
}

// Puts the named entries back from one folder into another, the last
// moved first: the undoing of a step of the swap.
static void moveback(const std::vector<std::string>& moved, const std::string& from, const std::string& to) {
  for (auto m = moved.rbegin(); m != moved.rend(); ++m) {
    if (rename((from + *m).c_str(), (to + *m).c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove_all(from + *m, ec);
    }
  }
}

// Flushes a file, or a folder and (with within) the files in it, to the
// disk.
static void syncpath(const std::string& path, bool within) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st;
  if (within && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    for (const std::string& e : entries(path)) syncpath(path + "/" + e, true);
  fsync(fd);
  close(fd);
}

// Removes the temporary folder and all that is in it when it goes.
struct tmpfolder {
  std::string path;
  ~tmpfolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// While it lives, a thread of its own takes the ending signals that the
// writing thread holds back: on one it removes the temporary folder (once
// a swap under way has ended) and ends the process by that signal, at any
// step of GDAL's, which may take seconds in one call (a GeoPackage builds
// its spatial index when the transaction ends). Files that GDAL still
// writes into are unlinked under it, which it does not notice.
struct signalwatch {
  const std::string folder;
  // Held by the writing thread while it makes the folder's first entries,
  // while the sets change places and while it prints a failure: a signal
  // then waits, so that no step is cut in half and no line comes out of a
  // run that the signal ends.
  std::recursive_mutex steps;
  std::atomic<bool> done{false};
  std::thread t;
  explicit signalwatch(const std::string& f) : folder(f), t([this] { watch(); }) {}
  ~signalwatch() {
    done = true;
    t.join();
  }
  signalwatch(const signalwatch&) = delete;
  signalwatch& operator=(const signalwatch&) = delete;
  void watch() {
    const sigset_t s = endsignalset();
    const timespec tick{0, 20 * 1000 * 1000};
    while (!done) {
      const int sig = sigtimedwait(&s, nullptr, &tick);
      if (sig <= 0) continue;
      std::lock_guard<std::recursive_mutex> g(steps);
      // GDAL may make a file in the folder while it is being emptied.
      for (int i = 0; i < 100 && std::filesystem::exists(folder); i++) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
      }
      // Die of the signal as if there were no handler.
      signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
    }
  }
};

bool writegdalform(const char* name, const angleunit& u, const std::vector<std::string>& inputs) {
  outerror = 0;
  quietgdal q;
  GDALDriver* drv = driverfor(name);
  if (!drv) {
    say("ERROR: no GDAL driver writes %s\n", name);
    return false;
  }
  std::string target;
  if (!formtarget(name, drv, target)) return false;
  std::string folder, base;
  splitname(target, folder, base);
  std::string layername = base.substr(0, base.find('.'));
  if (layername.empty()) layername = "strings";
  holdsignals hold;
  tmpfolder tmp;
  {
    std::string t = folder + "." + base + ".XXXXXX";
    if (!mkdtemp(t.data())) {
      saycantwritegdal(name, errno);
      return false;
    }
    tmp.path = t;
  }
  signalwatch watch(tmp.path);
  const std::string made = tmp.path + "/new/", aside = tmp.path + "/old/";
  {
    std::lock_guard<std::recursive_mutex> g(watch.steps);
    if (mkdir(made.c_str(), 0700) != 0 || mkdir(aside.c_str(), 0700) != 0) {
      saycantwritegdal(name, errno);
      return false;
    }
  }
  std::vector<std::string> listed;
  CPLErrorReset();
  if (!writelayer(drv, made + base, layername, u, listed)) {
    std::lock_guard<std::recursive_mutex> g(watch.steps);
    saycantwritegdal(name, 0);
    return false;
  }
  // The new set: what the driver made, the named file last.
  std::vector<std::string> newset = entries(made);
  std::stable_partition(newset.begin(), newset.end(), [&](const std::string& e) { return e != base; });
  for (const std::string& e : newset) syncpath(made + e, true);
  // The earlier set: the names of the new one, those the driver lists and
  // the side files of the name.
  std::vector<setname> names = setnames(base);
  for (const std::string& e : newset) names.push_back({e, ""});
  for (const std::string& e : listed) names.push_back({e, ""});
  std::vector<std::string> earlier;
  for (const std::string& e : present(folder, names)) {
    if (const std::string* in = isinput(folder + e, inputs)) {
      std::lock_guard<std::recursive_mutex> g(watch.steps);
      sayreplacesinput(name, folder + e, *in);
      return false;
    }
    // A folder is replaced only by a folder of the same name (a FileGDB
    // by a FileGDB); one where a file goes makes the step fail, and one
    // that only has a side file's name stays.
    struct stat st;
    const bool isdir = lstat((folder + e).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (isdir) {
      struct stat nst;
      const bool newdir = lstat((made + e).c_str(), &nst) == 0 && S_ISDIR(nst.st_mode);
      if (!newdir) continue;
      if (!opensas(folder + e, drv)) {
        std::lock_guard<std::recursive_mutex> g(watch.steps);
        say("ERROR: won't write %s: %s is a folder that %s does not open\n", name, (folder + e).c_str(),
            drv->GetDescription());
        return false;
      }
    }
    earlier.push_back(e);
  }
  // The swap, whole or not at all: a signal waits for it to end.
  std::lock_guard<std::recursive_mutex> swapping(watch.steps);
  std::vector<std::string> moved;
  for (const std::string& e : earlier) {
    if (rename((folder + e).c_str(), (aside + e).c_str()) != 0) {
      const int err = errno;
      moveback(moved, aside, folder);
      saycantwritegdal(folder + e, err);
      return false;
    }
    moved.push_back(e);
  }
  std::vector<std::string> placed;
  for (const std::string& e : newset) {
    if (rename((made + e).c_str(), (folder + e).c_str()) != 0) {
      const int err = errno;
      moveback(placed, folder, made);
      moveback(moved, aside, folder);
      saycantwritegdal(folder + e, err);
      return false;
    }
    placed.push_back(e);
  }
  syncpath(folder.empty() ? "." : folder, false);
  return true;
}
