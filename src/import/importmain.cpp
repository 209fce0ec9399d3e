#include <csignal>
#include <cstdio>

#include "common/outfile.h"
#include "import/importrun.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  // A write beyond the file size limit fails like a full disk, so the
  // temporary output file is removed; so does an interruption.
  signal(SIGXFSZ, SIG_IGN);
  removeonsignal();
  return importmain(argc, argv);
}
