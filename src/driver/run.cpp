// The run: the command line, the input file list, the loop over the input
// files and the summary.
//
// quarlen INFILE... OUTFILE TOLERANCE MAXDIST ANGLES: the last four
// arguments are fixed, everything before them is an input. Two checks come
// before anything is read, because getting them wrong costs a map: an
// OUTFILE that would be read as a CBD file (arguments given the wrong way
// round) and an OUTFILE that is a list file of the run; an OUTFILE that is
// a folder is turned down there too. After reading, a run
// that got no input at all stops before the output is opened, so that an
// earlier OUTFILE survives a typo in a pattern; a run that skipped some
// inputs writes what it read and says so in its exit status.
#include "driver/run.h"

#include <cfenv>

#include "common/messages.h"
#include "common/names.h"
#include "common/outfile.h"
#include "common/programinfo.h"
#include "common/runguard.h"
#include "common/stores.h"
#include "driver/arguments.h"
#include "driver/filelist.h"
#include "driver/usage.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"
#include "writer/encoder.h"

// The arguments after the inputs.
constexpr int FIXEDARGS = 4;

// False, with the reason printed, when writing outfile would destroy an
// input of this run.
static bool outfileallowed(const char* outfile, char** infiles, int n) {
  if (refuseoutput(outfile)) return false;
  if (iscbdname(outfile)) {
    say("ERROR: won't write %s: OUTFILE must not end in .CBD (the inputs come first)\n", outfile);
    return false;
  }
  for (int i = 0; i < n; i++)
    if (infiles[i][0] == '@' && samefile(infiles[i] + 1, outfile)) {
      say("ERROR: won't write %s: it is the list file %s\n", outfile, infiles[i]);
      return false;
    }
  return true;
}

static int run(int argc, char** argv) {
  if (answeredinfo(argc, argv, "quarlen", QUARLENHELP)) return EXIT_WRITTEN;
  if (argc < 2 + FIXEDARGS) {
    printusage();
    return EXIT_USAGE;
  }
  const int ninputs = argc - 1 - FIXEDARGS;
  char** inputs = argv + 1;
  const char* outname = argv[argc - 4];
  // When the map goes to standard output, the stream holds its bytes
  // alone: every line goes to standard error instead.
  struct msgguard {
    FILE* saved = msgout;
    ~msgguard() { msgout = saved; }
  } mg;
  if (isstdoutname(outname)) msgout = stderr;
  double tol, maxdist;
  int32_t units;
  if (!readnumber(argv[argc - 3], "tolerance", tol) || !readnumber(argv[argc - 2], "maxdist", maxdist) ||
      !readangles(argv[argc - 1], units))
    return EXIT_USAGE;
  if (!outfileallowed(outname, inputs, ninputs)) return EXIT_USAGE;
  std::fesetround(FE_TONEAREST);

  numfiles = 0;
  numout = 0;
  for (int i = 0; i < ninputs; i++) makefilelist(inputs[i], outname);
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

  // The list names point into the arguments: none is left behind once the
  // run is over, however it ends.
  struct listguard {
    ~listguard() { curlist = nullptr; }
  } lg;
  int32_t skipped = 0;
  for (int32_t v = 0; v < numfiles; v++) {
    filestart[v] = numout;
    const char* name = filenames[v].c_str();
    curname = name;
    curlist = filelistof[v];
    const bool read = iscbdname(name) ? loadcbd(name) : loadkavel(name);
    // A skipped file stored no point, so its scale is never used; 0 keeps
    // the table free of a value left from an earlier run.
    filescale[v] = read ? double(olonunits) / lonunits : 0;
    if (!read) skipped++;
  }
  if (skipped == numfiles) {
    say("ERROR: no input was read: nothing written\n");
    return EXIT_FAILED;
  }
  const kavelcounts n = writekavel(outname, olonunits);
  freestores();
  say("Numpoints = %ld, Numstrings = %ld\n", long(n.numpoints), long(n.numstrings));
  say("All done!\n");
  if (skipped > 0) {
    say("%ld of %ld input files skipped: %s holds the other %ld\n", long(skipped), long(numfiles), outname,
        long(numfiles - skipped));
    return EXIT_PARTIAL;
  }
  return EXIT_WRITTEN;
}

int quarlenmain(int argc, char** argv) { return guardedrun(run, argc, argv); }
