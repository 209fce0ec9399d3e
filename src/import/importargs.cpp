#include "import/importargs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/messages.h"

static const char* const usagelines[] = {
    "quarlen-import reads the lines and polygon rings of any vector source that GDAL\n",
    "opens and writes them as one CBD file for quarlen\n\n",
    "Command line: >quarlen-import [options] SOURCE OUTFILE.CBD\n",
    "   SOURCE: a file, folder or connection string that GDAL opens as vectors\n",
    "   OUTFILE.CBD: the CBD file to write (new version, little-endian)\n",
    "   -l LAYER   read this layer (may be given again); default every layer\n",
    "   -where SQL read only the features that the attribute filter selects\n",
    "   -shift E   CBD unit shift: 1296000 x 2^E units per turn (default 3,\n",
    "              3.87 m at the equator; 0 is one arc-second, 30.9 m; -7 to 10)\n",
    "   -q         no progress bar\n",
    "   --help, --version\n\n",
    "Example:  >quarlen-import ne_10m_coastline.shp coast.cbd\n",
};

void importusage() {
  for (const char* line : usagelines) say("%s", line);
}

static bool endscbd(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".cbd") == 0;
}

argsresult importargs(int argc, char** argv, importoptions& o) {
  std::vector<std::string> names;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) return ARGSHELP;
    if (!strcmp(a, "--version")) return ARGSVERSION;
    const bool takes = !strcmp(a, "-l") || !strcmp(a, "-where") || !strcmp(a, "-shift");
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
      char* end;
      errno = 0;
      const long e = strtol(v, &end, 10);
      if (end == v || *end || errno || e < MINSHIFT || e > MAXSHIFT) {
        say("ERROR: -shift must be a whole number from %d to %d: %s\n", MINSHIFT, MAXSHIFT, v);
        return ARGSBAD;
      }
      o.shift = int32_t(e);
    } else if (!strcmp(a, "-q") || !strcmp(a, "-quiet")) {
      o.quiet = true;
    } else if (a[0] == '-' && a[1]) {
      say("ERROR: unknown option %s (see --help)\n", a);
      return ARGSBAD;
    } else {
      names.push_back(a);
    }
  }
  if (names.size() != 2) {
    importusage();
    return ARGSBAD;
  }
  o.source = names[0];
  o.out = names[1];
  if (!endscbd(o.out)) {
    say("ERROR: %s must end in .cbd\n", o.out.c_str());
    return ARGSBAD;
  }
  return ARGSRUN;
}
