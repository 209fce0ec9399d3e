#include <csignal>
#include <cstdio>

#include "common/outfile.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  // Every progress line reaches the console at once.
  setvbuf(stdout, nullptr, _IONBF, 0);
  // A write beyond the file size limit fails like a full disk instead of
  // killing the process, so the temporary output file is removed.
  signal(SIGXFSZ, SIG_IGN);
  // Interrupted while writing, it leaves no temporary file behind.
  removeonsignal();
  return quarlenmain(argc, argv);
}
