/*
 * Holds the two texts the program prints about itself and the code that prints the shorter one.
 * The usage text is put together at run time from two tables of lines with one formatted line
 * between them, because that line needs the console's degree sign. The help text is a single
 * constant, which run hands to answeredinfo before it counts the arguments. Both describe the same
 * command line, so a change to the arguments in run has to be carried into each.
 */
#include "driver/usage.h"

#include "common/messages.h"
#include "common/programinfo.h"

// Each entry carries its own line breaks, and the loop in printusage takes its bounds from the
// array, so a line can be added without touching a count.
static const char* const usagehead[] = {
    "Quarlen converts/combines/compresses .CBD&KAVEL files      by Tarnwick\n",
    "   .CBD files can be either version 0x20770002 (old) or 0x20770033 (new)\n",
    "   .CBD files must have .CBD extension, other files loaded as KAVEL files\n",
    "   -autodetects whether .CBD file is in Big or Little Endian format \n\n",
    "Command line: >quarlen [infile] [outfile] [tolerance] [maxdist] [# angles]\n",
    "   [infile]: Can be a single file such as BRD.CBD or QELMH.DAT, but to make\n",
    "      this program more useful, put a @ in front of the name, and Quarlen\n",
    "      will combine all converted files listed in this file\n",
    "   [outfile]: Output filename (in Tarnwick's super-compressed KAVEL .DAT format)\n",
    "   [tolerance]: Remove line info less significant than this length (in km)\n",
    "       (Uses a form of the Douglas-Peucker algorithm)\n",
    "   [maxdist]: Maximum line length (in km).  Lower this value to force long\n",
    "      straight lines to curve around the surface of the Earth better\n",
};

static const char* const usagetail[] = {
    "Example 1:  >quarlen @brds.txt qelml.dat 16 200 16384     <- lo-res borders\n",
    "Example 2:  >quarlen @brds.txt qelmx.dat 5 100 65536      <- med-res borders\n",
    "Example 3:  >quarlen @brds.txt qelmh.dat .2 10 524288     <- hi-res borders\n",
    "Example 4:  >quarlen @rivs.txt qelmr.dat 2 100 131072     <- rivers\n",
    "\nFor more, see: quarlen --help\n",
};

// run calls this when argc is below 6, the program name, one input and the four fixed arguments:
// "quarlen a.cbd b.dat 2 100" has argc 5 and ends here.
void printusage() {
  for (const char* line : usagehead) say("%s", line);
  const char* d = degreesign();
  // The three %s take the same sign. The numbers are units per full turn: 360 for whole degrees,
  // 360 x 60 = 21600 for minutes, 21600 x 60 = 1296000 for seconds.
  say("   [# angles]: Quantize angles to: 1%s: 360, 0%s1': 21600, 0%s0'1\": 1296000, etc.\n\n", d, d, d);
  for (const char* line : usagetail) say("%s", line);
}

// The extern declaration in usage.h gives this constant external linkage; without that include a
// const at namespace scope would stay local to this file and run.cpp would not link. Adjacent
// literals join into one string, so each line needs its own \n. The ANGLES range repeats the one
// stated for readangles, and the exit statuses describe what run returns: change them together.
const char* const QUARLENHELP =
    "Usage: quarlen INFILE... OUTFILE TOLERANCE MAXDIST ANGLES\n"
    "Converts, combines and compresses CBD and KAVEL map line files into one\n"
    "KAVEL .DAT file.\n"
    "\n"
    "  INFILE     a file name, a wildcard pattern (* any run of characters, ? any\n"
    "             one), or @ and the name of a list file of names and patterns.\n"
    "             Quote patterns ('maps/*.cbd'), so that quarlen sorts the names\n"
    "             and can pass over OUTFILE. Give as many INFILEs as you like:\n"
    "             they are read in the order given. Names ending in .CBD (any\n"
    "             case) are read as CBD files, all others as KAVEL files. A name\n"
    "             that exists as given is that file; only one that does not is\n"
    "             looked for with letter case ignored and \\ read as /.\n"
    "  OUTFILE    the KAVEL .DAT file to write; it replaces an earlier file only\n"
    "             once it is complete (for a link, the file it points to). A\n"
    "             character device or a pipe is written straight into; - is\n"
    "             standard output, and the messages then go to standard error.\n"
    "             It may not be a folder or a disk, end in .CBD or be a list\n"
    "             file of the run. A file that a pattern finds and that is\n"
    "             OUTFILE is passed over; OUTFILE named as an INFILE is read.\n"
    "  TOLERANCE  km: detail closer than this to the simplified line is removed\n"
    "             (0 keeps every point)\n"
    "  MAXDIST    km: longer segments get points inserted, so that long lines\n"
    "             follow the curve of the Earth (0 inserts none)\n"
    "  ANGLES     units per full turn of the output, 1 to 33554431 (360: one\n"
    "             degree, 21600: one minute, 1296000: one second of arc)\n"
    "\n"
    "Typical settings:\n"
    "  16 200 16384    low-resolution borders\n"
    "  5 100 65536     medium-resolution borders\n"
    "  .2 10 524288    high-resolution borders\n"
    "  2 100 131072    rivers\n"
    "\n"
    "Exit status:\n"
    "  0  OUTFILE was written from every input\n"
    "  1  nothing was written (an error, or no input could be read)\n"
    "  2  the usage text, or an argument was rejected; nothing was written\n"
    "  3  OUTFILE was written, but some inputs were skipped\n"
    "\n"
    "  -h, --help   this text\n"
    "  --version    the version\n";
