#include "export/exportrun.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "common/messages.h"
#include "common/stores.h"
#include "driver/run.h"
#include "export/degrees.h"
#include "export/gdalform.h"
#include "export/geojson.h"
#include "export/joinstrings.h"
#include "export/svg.h"
#include "export/textform.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"
#include "shaping/emitstring.h"

static const char* const usagelines[] = {
    "quarlen-export shows a KAVEL .DAT or .CBD file as GeoJSON, SVG or text\n",
    "   .CBD files must have .CBD extension, other files loaded as KAVEL files\n\n",
    "Command line: >quarlen-export [infile] [outfile]\n",
    "   [infile]: one KAVEL .DAT or CBD file; every point is shown as stored\n",
    "   [outfile]: by its ending:\n",
    "      .geojson  one Feature per string, longitude and latitude in degrees\n",
    "      .svg      a picture of the whole file, longitude -180..180 across\n",
    "      .txt      one line per string: the point count, then lon,lat pairs\n",
    "                in the file's own angle units\n\n",
    "Example:  >quarlen-export lo.dat lo.svg\n",
};

static bool endsin(const char* name, const char* ending) {
  const size_t n = strlen(name), e = strlen(ending);
  return n >= e && strcasecmp(name + n - e, ending) == 0;
}

outkind outputkind(const char* name) {
  if (endsin(name, ".geojson")) return OUTGEOJSON;
  if (endsin(name, ".svg")) return OUTSVG;
  if (endsin(name, ".txt")) return OUTTEXT;
  if (gdalformfor(name)) return OUTGDAL;
  return OUTNONE;
}

struct storeguard {
  ~storeguard() { freestores(); }
};

// The readers stop noting pieces however the reading ends.
struct pieceguard {
  ~pieceguard() { onpiece = nullptr; }
};

// The readers' lines are kept back while a file is read: a file that reads
// well is told by the summary line alone, a file that does not by all that
// its reader said.
struct heldlines {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = nullptr;
  FILE* saved = nullptr;
  heldlines() {
    mem = open_memstream(&buf, &len);
    saved = msgout;
    if (mem) msgout = mem;
  }
  void release(bool show) {
    if (!mem) return;
    msgout = saved;
    fclose(mem);
    mem = nullptr;
    if (show && len > 0) fwrite(buf, 1, len, msgout);
  }
  ~heldlines() {
    release(true);
    free(buf);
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

static int run(int argc, char** argv) {
  if (argc != 3) {
    for (const char* line : usagelines) say("%s", line);
    return EXIT_USAGE;
  }
  const char* in = argv[1];
  const char* out = argv[2];
  const outkind kind = outputkind(out);
  if (kind == OUTNONE) {
    if (gdalforms()) say("ERROR: %s must end in .geojson, .svg, .txt or a GDAL vector format's ending\n", out);
    else say("ERROR: %s must end in .geojson, .svg or .txt\n", out);
    return EXIT_USAGE;
  }
  std::fesetround(FE_TONEAREST);

  // Read as a conversion run with nothing simplified and nothing inserted:
  // every point is stored as the reader decoded it.
  numfiles = 0;
  numout = 0;
  pnum = 0;
  tolerance = 0;
  maxdist2 = 0;
  curname = in;
  storeguard guard;
  const char* which = "";
  if (!allocstores(&which)) {
    say("Not enough memory (%s)\n", which);
    return EXIT_FAILED;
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
  if (!read) return EXIT_FAILED;

  char units[32];
  unitstext(units, sizeof units, lonunits);
  angleunit u;
  if (!makeunit(lonunits, u)) {
    say("ERROR: %s has %s units per turn, which can't be shown in degrees\n", in, units);
    return EXIT_FAILED;
  }
  const bool written = kind == OUTGEOJSON ? writegeojson(out, u)
                       : kind == OUTSVG   ? writesvg(out, u)
                       : kind == OUTGDAL  ? writegdalform(out, u)
                                          : writetextform(out);
  if (!written) {
    say("ERROR: can't write %s\n", out);
    return EXIT_FAILED;
  }

  const long ns = numstrings(), np = numout;
  say("%s: %s file, %s units per turn, %ld string%s, %ld point%s", in, cbd ? "CBD" : "KAVEL", units, ns,
      ns == 1 ? "" : "s", np, np == 1 ? "" : "s");
  struct stat st;
  if (!cbd && stat(in, &st) == 0) {
    if (numout > 0) say(", %.3f bytes per point", double(st.st_size) / numout);
    else say(", %lld bytes", (long long)st.st_size);
  }
  say("\n");
  return EXIT_WRITTEN;
}

int exportmain(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const runend& e) {
    return e.status;
  }
}
