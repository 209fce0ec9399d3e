#include "driver/run.h"

#include <cfenv>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "common/stores.h"
#include "driver/arguments.h"
#include "driver/filelist.h"
#include "driver/usage.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"
#include "writer/encoder.h"

bool iscbdname(const char* name) {
  const size_t n = strlen(name);
  if (n < 4) return false;
  const char* e = name + n - 4;
  return e[0] == '.' && (e[1] == 'C' || e[1] == 'c') && (e[2] == 'B' || e[2] == 'b') && (e[3] == 'D' || e[3] == 'd');
}

// Releases the two run-wide stores when the run ends, however it ends.
struct storeguard {
  ~storeguard() { freestores(); }
};

static int run(int argc, char** argv) {
  if (argc != 6) {
    printusage();
    return EXIT_USAGE;
  }
  double tol, maxdist;
  int32_t units;
  if (!readnumber(argv[3], "tolerance", tol) || !readnumber(argv[4], "maxdist", maxdist) ||
      !readangles(argv[5], units))
    return EXIT_USAGE;
  std::fesetround(FE_TONEAREST);

  numfiles = 0;
  numout = 0;
  makefilelist(argv[1]);
  tolerance = tol;
  olonunits = units;
  const double m = maxdist * KMTOUNIT;
  maxdist2 = m * m;

  storeguard guard;
  const char* which = "";
  if (!allocstores(&which)) {
    say("Not enough memory (%s)\n", which);
    return EXIT_FAILED;
  }

  for (int32_t v = 0; v < numfiles; v++) {
    filestart[v] = numout;
    const char* name = filenames[v].c_str();
    curname = name;
    const bool read = iscbdname(name) ? loadcbd(name) : loadkavel(name);
    if (read) filescale[v] = double(olonunits) / lonunits;
  }
  const kavelcounts n = writekavel(argv[2], olonunits);
  freestores();
  say("Numpoints = %ld, Numstrings = %ld\n", long(n.numpoints), long(n.numstrings));
  say("All done!\n");
  return EXIT_WRITTEN;
}

int quarlenmain(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const runend& e) {
    return e.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out beyond the two stores, say for an endless list file.
    say("Not enough memory\n");
    return EXIT_FAILED;
  }
}
