#include "driver/usage.h"

#include "common/messages.h"

// The degree signs are the byte 0xF8.
static const char* const usagelines[] = {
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
    "   [# angles]: Quantize angles to: 1\xF8: 360, 0\xF8" "1': 21600, 0\xF8" "0'1\": 1296000, etc.\n\n",
    "Example 1:  >quarlen @brds.txt qelml.dat 16 200 16384     <- lo-res borders\n",
    "Example 2:  >quarlen @brds.txt qelmx.dat 5 100 65536      <- med-res borders\n",
    "Example 3:  >quarlen @brds.txt qelmh.dat .2 10 524288     <- hi-res borders\n",
    "Example 4:  >quarlen @rivs.txt qelmr.dat 2 100 131072     <- rivers\n",
};

void printusage() {
  for (const char* line : usagelines) say("%s", line);
}
