// The export tool's run: map files read as stored, written as GeoJSON, SVG,
// text or one of GDAL's vector formats. Every form but the picture takes
// one input; a picture takes several, drawn in argument order, each read
// into the stores in turn and drawn before the next one is read, so that
// inputs in different units need no common one.
#include "export/exportrun.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/messages.h"
#include "common/names.h"
#include "common/outfile.h"
#include "common/programinfo.h"
#include "common/runguard.h"
#include "common/stores.h"
#include "export/degrees.h"
#include "export/gdalform.h"
#include "export/geojson.h"
#include "export/htmlform.h"
#include "export/joinstrings.h"
#include "export/svg.h"
#include "export/textform.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"
#include "shaping/emitstring.h"

const char* const EXPORTHELP =
    "Usage: quarlen-export INFILE OUTFILE\n"
    "       quarlen-export INFILE... OUTFILE.svg\n"
    "       quarlen-export INFILE... OUTFILE.html\n"
    "Shows what KAVEL .DAT and CBD files hold, point for point, with nothing\n"
    "simplified and no point inserted.\n"
    "\n"
    "  INFILE   a KAVEL .DAT file, or a CBD file (a name ending in .CBD, any\n"
    "           case). A picture (.svg) or a page (.html) takes several, drawn\n"
    "           in the order given, one colour each, with a legend naming them;\n"
    "           the other forms take one.\n"
    "  OUTFILE  the form, by its ending (any case):\n"
    "           .geojson  one Feature per string, degrees with as many decimals\n"
    "                     as the file's unit needs to give every value back\n"
    "           .svg      a picture of the world, longitude -180..180 across,\n"
    "                     one path per string\n"
    "           .html     a page that shows the map in a browser, to pan and\n"
    "                     zoom, with everything it needs inside it\n"
    "           .txt      one line per string: the point count, then lon,lat\n"
    "                     pairs in the file's own angle units\n"
    "           other     an ending that a GDAL vector driver writes (.gpkg,\n"
    "                     .shp, .fgb, ...), where GDAL is built in\n"
    "\n"
    "Exit status:\n"
    "  0  OUTFILE was written\n"
    "  1  nothing was written (an input was turned down, or OUTFILE could not\n"
    "     be written)\n"
    "  2  the usage text, or an argument was rejected; nothing was written\n"
    "\n"
    "  -h, --help   this text\n"
    "  --version    the version\n";

outkind outputkind(const char* name) {
  if (endsin(name, ".geojson")) return OUTGEOJSON;
  if (endsin(name, ".svg")) return OUTSVG;
  if (endsin(name, ".html")) return OUTHTML;
  if (endsin(name, ".txt")) return OUTTEXT;
  if (gdalformfor(name)) return OUTGDAL;
  return OUTNONE;
}

// The readers stop noting pieces however the reading ends.
struct pieceguard {
  ~pieceguard() { onpiece = nullptr; }
};

// The readers' lines are kept back while a file is read: a file that reads
// well is told by the summary line alone, a file that does not by all that
// its reader said, whether the reader returns or ends the run.
struct heldlines {
  msgcapture held;
  bool released = false;
  void release(bool show) {
    held.end();
    released = true;
    if (show) say("%s", held.text().c_str());
  }
  ~heldlines() {
    if (!released) release(true);
  }
};

// Units per turn as the shortest text that reads back as the same value.
static void unitstext(char* out, size_t size, double units) {
  if (units == std::floor(units) && std::fabs(units) < 1e17) {
    snprintf(out, size, "%.0f", units);
    return;
  }
  for (int p = 1; p <= 17; p++) {
    snprintf(out, size, "%.*g", p, units);
    if (strtod(out, nullptr) == units) return;
  }
}

// Reads one input into fresh stores, as a conversion run with nothing
// simplified and nothing inserted: every point is stored as the reader
// decoded it, and the pieces of long strings are joined again. Sets u to
// the file's unit and summary to its line. False, with the reason printed,
// when the file cannot be read or shown.
static bool readshown(const char* in, angleunit& u, std::string& summary) {
  numfiles = 0;
  numout = 0;
  pnum = 0;
  tolerance = 0;
  maxdist2 = 0;
  curname = in;
  curlist = nullptr;
  const char* which = "";
  if (!allocstores(&which)) {
    say("Not enough memory (%s)\n", which);
    return false;
  }
  const bool cbd = iscbdname(in);
  bool read;
  {
    heldlines held;
    pieceguard pg;
    beginjoin();
    read = cbd ? loadcbd(in) : loadkavel(in);
    endjoin();
    held.release(!read);
  }
  if (!read) return false;

  char units[32];
  unitstext(units, sizeof units, lonunits);
  if (!makeunit(lonunits, u)) {
    say("ERROR: %s has %s units per turn, which can't be shown in degrees\n", in, units);
    return false;
  }
  const long ns = numstrings(), np = numout;
  char line[512];
  snprintf(line, sizeof line, ": %s file, %s units per turn, %ld string%s, %ld point%s", cbd ? "CBD" : "KAVEL", units,
           ns, ns == 1 ? "" : "s", np, np == 1 ? "" : "s");
  summary = in + std::string(line);
  struct stat st;
  if (!cbd && stat(in, &st) == 0) {
    if (numout > 0) snprintf(line, sizeof line, ", %.3f bytes per point", double(st.st_size) / numout);
    else snprintf(line, sizeof line, ", %lld bytes", (long long)st.st_size);
    summary += line;
  }
  summary += "\n";
  return true;
}

static int run(int argc, char** argv) {
  if (answeredinfo(argc, argv, "quarlen-export", EXPORTHELP)) return EXIT_WRITTEN;
  if (argc < 3) {
    say("ERROR: quarlen-export takes INFILE OUTFILE (or INFILE... OUTFILE.svg); %s given\n",
        argc == 1 ? "no argument" : "one argument");
    say("For more, see: quarlen-export --help\n");
    return EXIT_USAGE;
  }
  const char* out = argv[argc - 1];
  if (strcmp(out, "-") == 0) {
    say("ERROR: quarlen-export can't write to standard output (-): the form comes from OUTFILE's ending\n");
    return EXIT_USAGE;
  }
  const outkind kind = outputkind(out);
  if (kind == OUTNONE) {
    if (gdalforms()) say("ERROR: %s must end in .geojson, .svg, .html, .txt or a GDAL vector format's ending\n", out);
    else say("ERROR: %s must end in .geojson, .svg, .html or .txt\n", out);
    return EXIT_USAGE;
  }
  // The GDAL forms decide for themselves what an existing name may be:
  // some of them are folders.
  if (kind != OUTGDAL && refuseoutput(out)) return EXIT_USAGE;
  const std::vector<std::string> inputs(argv + 1, argv + argc - 1);
  if (inputs.size() > 1 && kind != OUTSVG && kind != OUTHTML) {
    say("ERROR: %s takes one input; only a picture (.svg) or a page (.html) takes several\n", out);
    return EXIT_USAGE;
  }
  if (kind == OUTGDAL && gdalformrefused(out, inputs)) return EXIT_USAGE;
  std::fesetround(FE_TONEAREST);
  // Nothing is simplified here: a file of more points is for quarlen.
  struct hintguard {
    const char* saved = fullstorehint;
    ~hintguard() { fullstorehint = saved; }
  } hg;
  fullstorehint = "quarlen-export shows no more; quarlen can simplify the file into fewer";
  storeguard guard;
  std::vector<std::string> summaries(inputs.size());
  angleunit u;

  if (kind == OUTSVG) {
    svgpicture pic;
    if (!svgbegin(pic, out, inputs)) {
      saycantwrite(out);
      return EXIT_FAILED;
    }
    for (size_t i = 0; i < inputs.size(); i++) {
      if (!readshown(inputs[i].c_str(), u, summaries[i])) return EXIT_FAILED;
      svgstrings(pic, u);
    }
    if (!svgend(pic)) {
      saycantwrite(out);
      return EXIT_FAILED;
    }
  } else if (kind == OUTHTML) {
    htmlpage page;
    if (!htmlbegin(page, out, inputs)) {
      saycantwrite(out);
      return EXIT_FAILED;
    }
    std::string why;
    for (size_t i = 0; i < inputs.size(); i++) {
      if (!readshown(inputs[i].c_str(), u, summaries[i])) return EXIT_FAILED;
      if (!htmlstrings(page, u, why)) {
        say("ERROR: %s can't be shown on a page: %s\n", inputs[i].c_str(), why.c_str());
        return EXIT_FAILED;
      }
    }
    if (!htmlend(page)) {
      saycantwrite(out);
      return EXIT_FAILED;
    }
  } else {
    if (!readshown(inputs[0].c_str(), u, summaries[0])) return EXIT_FAILED;
    if (kind == OUTGDAL) {
      // The form prints its own line: it may be a side file that failed.
      if (!writegdalform(out, u, inputs)) return EXIT_FAILED;
    } else if (!(kind == OUTGEOJSON ? writegeojson(out, u) : writetextform(out))) {
      saycantwrite(out);
      return EXIT_FAILED;
    }
  }
  for (const std::string& s : summaries) say("%s", s.c_str());
  return EXIT_WRITTEN;
}

int exportmain(int argc, char** argv) { return guardedrun(run, argc, argv); }
