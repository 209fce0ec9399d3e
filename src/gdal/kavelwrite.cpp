// The driver's writing side. GDAL hands the features over one by one; they
// are kept in a dataset of GDAL's Memory driver, layer by layer as they
// came, and the whole conversion runs when the dataset is closed: the
// importer reads that dataset as it reads any source (the same CRS
// handling, the same rounding to CBD units at SHIFT), and quarlen's run
// converts the CBD file it makes, at TOLERANCE, MAXDIST and ANGLES (with
// the rings and lines cut into arcs as ARCS says, as the importer does). Both
// are the programs' own code called in process, so the file has the bytes
// of quarlen-import followed by quarlen.
//
// The importer and the run keep their state in the process's globals (the
// run-wide point store, the message stream), so one conversion runs at a
// time: a mutex serialises them. Their messages are captured; a failure
// becomes a CPLError with the run's own reason, and leaves no file behind
// (the run writes its output under a temporary name that takes the real one
// only when complete, and the CBD file lives in a temporary folder that is
// removed in every case).
#include "gdal/kavelwrite.h"

#include <cfenv>
#include <cpl_error.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <gdal_priv.h>
#include <mutex>
#include <ogrsf_frmts.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/messages.h"
#include "common/outfile.h"
#include "driver/arguments.h"
#include "driver/run.h"
#include "import/cbdwriter.h"
#include "import/gdalsource.h"
#include "import/importargs.h"
#include "import/importrun.h"

const char* const KAVELCREATIONOPTIONS =
    "<CreationOptionList>"
    "<Option name='TOLERANCE' type='float' default='5' description='Simplification tolerance in km: a point "
    "closer than this to the line through its neighbours is dropped (0 keeps every point)'/>"
    "<Option name='MAXDIST' type='float' default='100' description='Longest segment in km: longer ones get "
    "points inserted along the great circle (0 inserts none)'/>"
    "<Option name='ANGLES' type='int' min='1' max='33554431' default='65536' description='Angle units per full "
    "turn of the file: every coordinate is a whole number of them'/>"
    "<Option name='SHIFT' type='int' min='-7' max='10' default='3' description='Unit of the intermediate CBD "
    "data, as quarlen-import -shift: 1296000 x 2^SHIFT units per turn'/>"
    "<Option name='ARCS' type='string-select' default='ALL' description='Rings and lines cut where they meet "
    "into arcs, each stored once, as quarlen-import -arcs; NONE keeps every ring and line whole (-rings)'>"
    "<Value>ALL</Value><Value>SHARED</Value><Value>SINGLE</Value><Value>NONE</Value></Option>"
    "</CreationOptionList>";

namespace {

// One conversion at a time in the process.
std::mutex conversion;

struct settings {
  std::string tolerance = "5", maxdist = "100", angles = "65536";
  int32_t shift = DEFAULTSHIFT;
  arcchoice arcs = ARCSALL;
  bool rings = false; // ARCS=NONE: every ring and line whole
};

// The reason in a run's captured lines: its last line that begins with
// "ERROR: " (without that), else its last line.
std::string reason(const std::string& text) {
  std::string last, error;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    if (!line.empty()) last = line;
    if (line.rfind("ERROR: ", 0) == 0) error = line.substr(7);
    at = end + 1;
  }
  return !error.empty() ? error : !last.empty() ? last : "the conversion failed";
}

// A folder made for the conversion's CBD file, removed with its contents.
struct scratch {
  std::string dir;
  ~scratch() {
    if (dir.empty()) return;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(dir.c_str());
  }
};

// Writes bytes as the file name; false when it cannot be written.
bool writewhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

class kavelwriter final : public GDALDataset {
public:
  kavelwriter(const char* path, const settings& s, GDALDataset* m) : out(path), set(s), mem(m) {
    SetDescription(path);
  }
  ~kavelwriter() override {
    convert();
    GDALClose(mem);
  }

  int GetLayerCount() override { return mem->GetLayerCount(); }
  OGRLayer* GetLayer(int i) override { return mem->GetLayer(i); }
  int TestCapability(const char* c) override { return EQUAL(c, ODsCCreateLayer); }

protected:
  OGRLayer* ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType type,
                         char**) override {
    return mem->CreateLayer(name, srs, type, nullptr);
  }

private:
  std::string out;
  settings set;
  GDALDataset* mem;

  void convert();
};

// The conversion rounds to nearest, as the programs do, whatever mode the
// host's thread is in, and puts the host's mode back afterwards.
struct nearestrounding {
  const int was = std::fegetround();
  nearestrounding() { std::fesetround(FE_TONEAREST); }
  ~nearestrounding() { std::fesetround(was); }
  nearestrounding(const nearestrounding&) = delete;
  nearestrounding& operator=(const nearestrounding&) = delete;
};

void kavelwriter::convert() {
  std::lock_guard<std::mutex> lock(conversion);
  nearestrounding nearest;
  msgcapture said;
  std::string failure;
  try {
    importoptions o;
    o.source = "the features given to KAVEL";
    o.shift = set.shift;
    o.arcs = set.arcs;
    o.rings = set.rings;
    o.quiet = true;
    cbdwriter w;
    cbdbegin(w, {.newversion = true, .shift = o.shift});
    importresult r;
    importlines(o, mem, w, r);
    const importstats& st = r.st;
    if (st.skippedpoints > 0)
      CPLError(CE_Warning, CPLE_AppDefined, "KAVEL: %ld point geometr%s skipped", st.skippedpoints,
               st.skippedpoints == 1 ? "y" : "ies");
    if (st.skippedempty > 0)
      CPLError(CE_Warning, CPLE_AppDefined, "KAVEL: %ld empty geometr%s skipped", st.skippedempty,
               st.skippedempty == 1 ? "y" : "ies");
    if (st.skippedother > 0)
      CPLError(CE_Warning, CPLE_AppDefined, "KAVEL: %ld geometr%s of other kinds skipped", st.skippedother,
               st.skippedother == 1 ? "y" : "ies");
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    scratch tmp;
    std::string dir = folder + "." + out.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    if (!mkdtemp(dir.data())) {
      failure = "can't make a temporary folder beside " + out;
    } else {
      tmp.dir = dir;
      // Not hidden and free of wildcards: the run's input list takes it
      // as it is.
      const std::string cbd = dir + "/lines.CBD";
      if (!writewhole(cbd, cbdfilebytes(w))) {
        failure = "can't write " + cbd;
      } else {
        std::vector<std::string> args = {"quarlen", cbd, out, set.tolerance, set.maxdist, set.angles};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (quarlenmain(int(args.size()), argv.data()) != EXIT_WRITTEN) failure = reason(said.text());
      }
    }
  } catch (const runend&) {
    failure = reason(said.text());
  } catch (const std::bad_alloc&) {
    failure = "not enough memory";
  }
  said.end();
  if (!failure.empty()) CPLError(CE_Failure, CPLE_AppDefined, "KAVEL: %s: %s", out.c_str(), failure.c_str());
}

// Checks one number option with the tool's own reading of its argument.
bool numberoption(char** options, const char* name, std::string& value, bool angles) {
  const char* v = CSLFetchNameValue(options, name);
  if (!v) return true;
  msgcapture said;
  double d;
  int32_t a;
  const bool ok = angles ? readangles(v, a) : readnumber(v, name, d);
  const std::string why = reason(said.text());
  said.end();
  if (!ok) {
    CPLError(CE_Failure, CPLE_IllegalArg, "KAVEL: invalid %s=%s: %s", name, v, why.c_str());
    return false;
  }
  value = v;
  return true;
}

} // namespace

GDALDataset* kavelcreate(const char* path, char** options) {
  settings s;
  {
    std::lock_guard<std::mutex> lock(conversion); // the message stream is the process's
    if (!numberoption(options, "TOLERANCE", s.tolerance, false) ||
        !numberoption(options, "MAXDIST", s.maxdist, false) || !numberoption(options, "ANGLES", s.angles, true))
      return nullptr;
  }
  if (const char* v = CSLFetchNameValue(options, "SHIFT")) {
    if (!readshift(v, s.shift)) {
      CPLError(CE_Failure, CPLE_IllegalArg, "KAVEL: invalid SHIFT=%s: a whole number from %d to %d", v, MINSHIFT,
               MAXSHIFT);
      return nullptr;
    }
  }
  if (const char* v = CSLFetchNameValue(options, "ARCS")) {
    const std::string lower = CPLString(v).tolower();
    if (lower == "none") s.rings = true;
    else if (!readarcs(lower.c_str(), s.arcs)) {
      CPLError(CE_Failure, CPLE_IllegalArg, "KAVEL: invalid ARCS=%s: ALL, SHARED, SINGLE or NONE", v);
      return nullptr;
    }
  }
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
  GDALDataset* mem = memory ? memory->Create("", 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  if (!mem) {
    CPLError(CE_Failure, CPLE_AppDefined, "KAVEL: GDAL's Memory driver is needed to write %s", path);
    return nullptr;
  }
  return new kavelwriter(path, s, mem);
}
