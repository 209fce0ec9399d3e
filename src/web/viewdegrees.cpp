// The map page's points in degrees, for js/page/viewer.js: it draws from
// these, and its first frame waits for them. Here they come from compiled
// code at once, where the same loop in the page's script runs for the most
// part before the engine has optimised it (about 25 ms for the world's
// coast, borders and rivers at 5 100 65536, against a few here).
//
// Every string's longitudes are unwrapped so that no step is longer than
// half a turn (a string across the antimeridian runs on past 180 or -180),
// and each string gets its box. The arithmetic is the viewer's, operation
// for operation in doubles, so that the page draws the same pixels from
// them as it did from its own.
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" {

// The n points lon, lat (in units per turn) of ns strings, string s from
// point first[s] up to the next string's first: one block of doubles,
// [west, east, south, north] of every string together, then x[n], y[n]
// (degrees, x unwrapped) and box[4 ns] (each string's west, east, south,
// north). Null without the memory for it. The block is never freed: the
// page keeps it, in an instance of its own, while it shows the map.
__attribute__((export_name("wdegrees"))) double* wdegrees(const int32_t* lon, const int32_t* lat, const uint32_t* first,
                                                          int32_t n, int32_t ns, int32_t units) {
  if (n < 0 || ns < 0 || units < 1) return nullptr;
  const uint64_t doubles = 4 + 2 * uint64_t(n) + 4 * uint64_t(ns);
  if (doubles > SIZE_MAX / sizeof(double)) return nullptr;
  double* block = static_cast<double*>(malloc(size_t(doubles) * sizeof(double)));
  if (!block) return nullptr;
  double* x = block + 4;
  double* y = x + n;
  double* box = y + n;
  const double k = 360.0 / units;
  double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
  for (int32_t s = 0; s < ns; s++) {
    const int32_t from = int32_t(first[s]), to = s + 1 < ns ? int32_t(first[s + 1]) : n;
    double px = lon[from] * k;
    double w = px, e = px, lo = lat[from] * k, hi = lo;
    for (int32_t i = from; i < to; i++) {
      double q = lon[i] * k;
      if (i > from) {
        // The short way round; exactly half a turn is kept as it is.
        if (q - px > 180) q -= 360 * std::ceil((q - px - 180) / 360);
        else if (q - px < -180) q += 360 * std::ceil((px - q - 180) / 360);
      }
      const double v = lat[i] * k;
      x[i] = q;
      y[i] = v;
      if (q < w) w = q;
      if (q > e) e = q;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
      px = q;
    }
    box[4 * s] = w;
    box[4 * s + 1] = e;
    box[4 * s + 2] = lo;
    box[4 * s + 3] = hi;
    if (w < west) west = w;
    if (e > east) east = e;
    if (lo < south) south = lo;
    if (hi > north) north = hi;
  }
  block[0] = west;
  block[1] = east;
  block[2] = south;
  block[3] = north;
  return block;
}
}
