#include "driver/filelist.h"

#include "common/messages.h"
#include "common/stores.h"

void addfiles(const char* pattern) {
  if (numfiles >= MAXFILES) {
    say("FATAL ERROR: TOO MANY FILES SELECTED! (MAX is %d)\n", MAXFILES);
    endrun(EXIT_FAILED);
  }
  filenames[numfiles++] = pattern;
}

void makefilelist(const char* infile) { addfiles(infile); }
