/*
 * Maps the fraction done to steps 0 to 40 and draws just those past the last one drawn, so a
 * repeated or lower fraction prints nothing.
 */
#include "import/progress.h"

#include <cstdio>

void progressto(progressbar& p, double done) {
  if (!p.enabled) return;
  if (!p.shown) {
    if (std::chrono::steady_clock::now() - p.start < std::chrono::seconds(1)) return;
    p.shown = true;
  }
  int step = int(done * 40);
  if (step > 40) step = 40;
  if (step < 0) step = 0;
  // Catches up on skipped steps: a first drawing at 0.5 runs from 0 to 20, ending in "50".
  for (int s = p.drawn + 1; s <= step; s++) {
    if (s % 4 == 0) fprintf(stderr, "%d", s / 4 * 10);
    else fputc('.', stderr);
  }
  if (step > p.drawn) {
    p.drawn = step;
    if (step == 40) fputs(" - done.\n", stderr);
    fflush(stderr);
  }
}

void progressend(progressbar& p) {
  if (p.shown) progressto(p, 1.0);
}
