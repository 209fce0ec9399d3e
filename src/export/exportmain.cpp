#include <csignal>
#include <cstdio>

#include "export/exportrun.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  // A write beyond the file size limit fails like a full disk, so the
  // temporary output file is removed.
  signal(SIGXFSZ, SIG_IGN);
  return exportmain(argc, argv);
}
