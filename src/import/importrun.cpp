#include "import/importrun.h"

#include <cfenv>
#include <gdal.h>
#include <string>

#include "common/messages.h"
#include "common/outfile.h"
#include "common/programinfo.h"
#include "common/quietgdal.h"
#include "common/runguard.h"
#include "import/cbdwriter.h"
#include "import/gdalsource.h"
#include "import/importargs.h"

static const char* plural(long n) { return n == 1 ? "" : "s"; }

static int run(int argc, char** argv) {
  importoptions o;
  switch (importargs(argc - 1, argv + 1, o)) {
  case ARGSHELP:
    importusage();
    return EXIT_WRITTEN;
  case ARGSVERSION:
    say("quarlen-import %s (GDAL %s)\n", VERSION, GDALVersionInfo("RELEASE_NAME"));
    return EXIT_WRITTEN;
  case ARGSBAD:
    return EXIT_USAGE;
  case ARGSRUN:
    break;
  }
  std::fesetround(FE_TONEAREST);
  quietgdal quiet;

  cbdwriter w;
  cbdbegin(w, {.newversion = true, .shift = o.shift});
  importstats st;
  readsource(o, w, st);

  std::string skipped;
  auto note = [&skipped](long n, const char* what) {
    if (n == 0) return;
    skipped += skipped.empty() ? "; skipped " : ", ";
    skipped += std::to_string(n) + " " + what;
  };
  note(st.skippedpoints, st.skippedpoints == 1 ? "point geometry" : "point geometries");
  note(st.skippedempty, st.skippedempty == 1 ? "empty geometry" : "empty geometries");
  note(st.skippedother, st.skippedother == 1 ? "geometry of another kind" : "geometries of other kinds");
  if (st.strings == 0) {
    say("ERROR: %s has no line or polygon ring (%ld layer%s, %ld feature%s%s)\n", o.source.c_str(), st.layers,
        plural(st.layers), st.features, plural(st.features), skipped.c_str());
    return EXIT_FAILED;
  }

  const std::vector<uint8_t> bytes = cbdfilebytes(w);
  outfile f;
  if (!outopen(f, o.out)) {
    saycantwrite(o.out.c_str());
    return EXIT_FAILED;
  }
  outwrite(f, bytes.data(), bytes.size());
  if (!outcommit(f)) {
    saycantwrite(o.out.c_str());
    return EXIT_FAILED;
  }
  say("%s: %ld layer%s, %ld feature%s, %ld string%s, %ld point%s%s\n", o.source.c_str(), st.layers, plural(st.layers),
      st.features, plural(st.features), st.strings, plural(st.strings), st.points, plural(st.points), skipped.c_str());
  const long records = long(w.dir.size());
  say("%s: %ld record%s, unit shift %d (%lld units per turn, %.3g m at the equator)\n", o.out.c_str(), records,
      plural(records), o.shift, (long long)turnunits(o.shift), 40075016.686 / double(turnunits(o.shift)));
  return EXIT_WRITTEN;
}

int importmain(int argc, char** argv) { return guardedrun(run, argc, argv); }
