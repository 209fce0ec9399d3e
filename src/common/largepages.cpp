/*
 * Rounds the block's start up and its end down to large page bounds and passes the range between
 * to madvise.
 */
#include "common/largepages.h"

#include <sys/mman.h>

void largepages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes < 2 * LARGEPAGE) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + LARGEPAGE - 1) & ~uintptr_t(LARGEPAGE - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(LARGEPAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}
