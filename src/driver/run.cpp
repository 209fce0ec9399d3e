#include "driver/run.h"

#include <cfenv>
#include <cstring>
#include <memory>
#include <new>

#include "common/messages.h"
#include "common/stores.h"
#include "driver/arguments.h"
#include "driver/filelist.h"
#include "driver/usage.h"
#include "readers/cbdreader.h"
#include "writer/encoder.h"

bool iscbdname(const char* name) {
  const size_t n = strlen(name);
  if (n < 4) return false;
  const char* e = name + n - 4;
  return e[0] == '.' && (e[1] == 'C' || e[1] == 'c') && (e[2] == 'B' || e[2] == 'b') && (e[3] == 'D' || e[3] == 'd');
}

// The two run-wide stores, released when the run ends however it ends.
struct stores {
  std::unique_ptr<llrec[]> points;
  std::unique_ptr<uint8_t[]> bits;
  ~stores() {
    ll = nullptr;
    polineto = nullptr;
  }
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

  stores st;
  st.points.reset(new (std::nothrow) llrec[LLMAX]);
  if (!st.points) {
    say("Not enough memory (ll)\n");
    return EXIT_FAILED;
  }
  st.bits.reset(new (std::nothrow) uint8_t[LLMAX / 8]());
  if (!st.bits) {
    say("Not enough memory (polineto)\n");
    return EXIT_FAILED;
  }
  ll = st.points.get();
  polineto = st.bits.get();

  for (int32_t v = 0; v < numfiles; v++) {
    filestart[v] = numout;
    const char* name = filenames[v].c_str();
    curname = name;
    const bool read = iscbdname(name) ? loadcbd(name) : false;
    if (read) filescale[v] = double(olonunits) / lonunits;
  }
  const kavelcounts n = writekavel(argv[2], olonunits);
  st.points.reset();
  st.bits.reset();
  say("Numpoints = %ld, Numstrings = %ld\n", long(n.numpoints), long(n.numstrings));
  say("All done!\n");
  return EXIT_WRITTEN;
}

int quarlenmain(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const runend& e) {
    return e.status;
  }
}
