/*
 * Turns the command line into an importoptions, or prints why it can't. importargs walks the
 * arguments once, passing the values of -shift and -arcs to readshift and readarcs; what depends
 * on several arguments (-arcs against -rings, the two names, the output's name) is checked after
 * the walk. Options are stored as they are met, so o is complete only when the result is ARGSRUN.
 */
#include "import/importargs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "common/names.h"
#include "common/outfile.h"

// The limits and the default of -shift are spelled out in this text, so a change of the constants
// needs a change here too.
static const char* const usagelines[] = {
    "Usage: quarlen-import [OPTIONS] SOURCE OUTFILE.CBD\n",
    "Reads every line and polygon ring of a vector source that GDAL opens and\n",
    "writes them as one CBD file (new version, little-endian) for quarlen.\n\n",
    "  SOURCE       a file, folder or connection string that GDAL opens as\n",
    "               vectors (Shapefile, GeoPackage, GeoJSON, FlatGeobuf, ...)\n",
    "  OUTFILE.CBD  the CBD file to write; its name must end in .CBD (any\n",
    "               case); it replaces an earlier file only once complete\n\n",
    "  -l LAYER     read this layer (may be given again); default every layer\n",
    "  -where SQL   read only the features that the attribute filter selects\n",
    "  -shift E     CBD unit shift: 1296000 x 2^E units per turn, -7 to 10\n",
    "               (default 3: 3.87 m at the equator; 0: one arc-second,\n",
    "               30.9 m)\n",
    "  -arcs WHICH  which arcs to write: all (default), shared (those that two\n",
    "               or more rings or lines use: borders), single (those that\n",
    "               one uses: coasts)\n",
    "  -rings       every ring and line whole, as in the source, not cut into\n",
    "               arcs\n",
    "  -q           no progress bar\n\n",
    "Coordinates are taken to WGS 84 longitude and latitude and rounded to the\n",
    "unit; then rings and lines are cut where they meet, and each stretch\n",
    "between meeting points (an arc) is written once, so that a border two\n",
    "polygons share is one line whose ends stay in place when quarlen\n",
    "simplifies it. Points and empty geometries are skipped and counted in\n",
    "the closing summary.\n\n",
    "Example:\n",
    "  quarlen-import ne_10m_coastline.shp coast.cbd\n",
    "  quarlen coast.cbd coast.dat 5 100 65536\n",
    "  quarlen-import -arcs shared countries.gpkg borders.cbd\n\n",
    "Exit status:\n",
    "  0  OUTFILE was written\n",
    "  1  nothing was written (the source could not be read, or holds no line)\n",
    "  2  the usage text, or an argument was rejected; nothing was written\n\n",
    "  -h, --help   this text\n",
    "  --version    the version\n",
};

void importusage() {
  for (const char* line : usagelines) say("%s", line);
}

bool readshift(const char* text, int32_t& shift) {
  char* end;
  // strtol sets errno on overflow but never clears it, so a leftover error would refuse a good
  // number.
  errno = 0;
  const long e = strtol(text, &end, 10);
  // Text without digits leaves end at text, and anything after the number leaves *end set: 3.5
  // stops at the point and is refused. The range is tested on the long, before narrowing.
  if (end == text || *end || errno || e < MINSHIFT || e > MAXSHIFT) return false;
  shift = int32_t(e);
  return true;
}

bool readarcs(const char* text, arcchoice& arcs) {
  if (!strcmp(text, "all")) arcs = ARCSALL;
  else if (!strcmp(text, "shared")) arcs = ARCSSHARED;
  else if (!strcmp(text, "single")) arcs = ARCSSINGLE;
  else return false;
  return true;
}

argsresult importargs(int argc, char** argv, importoptions& o) {
  std::vector<std::string> names;
  // Needed because -arcs all sets the same value as the default: o.arcs alone could not show that
  // it was given together with -rings.
  bool hasarcs = false;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    // Help and version end the walk at once, so later mistakes go unreported, but an earlier one
    // wins: -shift x --help is rejected.
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) return ARGSHELP;
    if (!strcmp(a, "--version")) return ARGSVERSION;
    // Tested ahead of the branches so that their argv[++i] stays within argc; a new option with a
    // value must be listed here too. The value is taken whatever it looks like: -l --help asks for
    // a layer named --help.
    const bool takes = !strcmp(a, "-l") || !strcmp(a, "-where") || !strcmp(a, "-shift") || !strcmp(a, "-arcs");
    if (takes && i + 1 >= argc) {
      say("ERROR: %s needs a value\n", a);
      return ARGSBAD;
    }
    if (!strcmp(a, "-l")) {
      o.layers.push_back(argv[++i]);
    } else if (!strcmp(a, "-where")) {
      o.where = argv[++i];
      o.haswhere = true;
    } else if (!strcmp(a, "-shift")) {
      const char* v = argv[++i];
      if (!readshift(v, o.shift)) {
        say("ERROR: -shift must be a whole number from %d to %d: %s\n", MINSHIFT, MAXSHIFT, v);
        return ARGSBAD;
      }
    } else if (!strcmp(a, "-arcs")) {
      const char* v = argv[++i];
      if (!readarcs(v, o.arcs)) {
        say("ERROR: -arcs must be all, shared or single: %s\n", v);
        return ARGSBAD;
      }
      hasarcs = true;
    } else if (!strcmp(a, "-rings")) {
      o.rings = true;
    } else if (!strcmp(a, "-q") || !strcmp(a, "-quiet")) {
      o.quiet = true;
    } else if (a[0] == '-' && a[1]) {
      say("ERROR: unknown option %s (see --help)\n", a);
      return ARGSBAD;
    } else {
      // A lone - lands here too, as the test above wants a character after the dash. A name that
      // begins with a dash has to be given with a path, as ./-x.shp.
      names.push_back(a);
    }
  }
  if (hasarcs && o.rings) {
    say("ERROR: -arcs and -rings exclude each other\n");
    return ARGSBAD;
  }
  if (names.size() != 2) {
    say("ERROR: quarlen-import takes SOURCE OUTFILE.CBD; %zu name%s given\n", names.size(),
        names.size() == 1 ? "" : "s");
    say("For more, see: quarlen-import --help\n");
    return ARGSBAD;
  }
  o.source = names[0];
  o.out = names[1];
  if (!iscbdname(o.out.c_str())) {
    say("ERROR: %s must end in .cbd\n", o.out.c_str());
    return ARGSBAD;
  }
  if (refuseoutput(o.out.c_str())) return ARGSBAD;
  return ARGSRUN;
}
