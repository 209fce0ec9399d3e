// A progress bar on standard error in the way GDAL's command-line tools
// draw it: 0...10...20 ... 90...100 - done.
#pragma once

#include <chrono>

struct progressbar {
  bool enabled = true;
  bool shown = false; // begun drawing: only once the work has taken a while
  int drawn = -1;     // the last step drawn, in 2.5% steps (0 .. 40)
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// The work is this fraction (0 .. 1) done. Nothing is drawn in the first
// second, so that quick runs stay silent.
void progressto(progressbar& p, double done);

// Ends the bar with "100 - done." when it was drawn.
void progressend(progressbar& p);
