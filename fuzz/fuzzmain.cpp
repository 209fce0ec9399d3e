// One libFuzzer target: FUZZTARGET names the check (fuzz/checks) that every
// input must pass. A failed check aborts, so that the input is kept.

#include <cstdio>
#include <cstdlib>

#include "checks/fuzzcheck.h"
#ifdef FUZZIMPORT
#include "checks/importcheck.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZIMPORT
  static const checkfn check = checkimport;
#else
  static const checkfn check = checkfor(FUZZTARGET);
#endif
  const checkresult r = check(data, size);
  if (!r.problem.empty()) {
    fprintf(stderr, "\n%s check failed: %s\n", FUZZTARGET, r.problem.c_str());
    abort();
  }
  return 0;
}
