/*
 * Prepares process-wide output and signal state, then maps exceptions leaving a run to exit
 * statuses.
 */
#include "common/runguard.h"

#include <csignal>
#include <cstdio>
#include <new>

#include "common/messages.h"
#include "common/outfile.h"

void startprogram() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  signal(SIGXFSZ, SIG_IGN);
  removeonsignal();
}

// Exceptions of other types pass through to the caller.
int guardedrun(int (*run)(int argc, char** argv), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const runend& e) {
    return e.status;
  } catch (const std::bad_alloc&) {
    say("Not enough memory\n");
    return EXIT_FAILED;
  }
}
