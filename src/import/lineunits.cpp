/*
 * Converts degrees to whole CBD units and unwraps longitude along each line, so that a line
 * crossing the 180th meridian runs on instead of jumping back a turn.
 */
#include "import/lineunits.h"

#include <cmath>

#include "common/nearest.h"

int64_t turnunits(int32_t shift) {
  // 1296000 is 2^7 x 10125, so the right shift loses nothing down to -7.
  return shift >= 0 ? int64_t(1296000) << shift : int64_t(1296000) >> -shift;
}

bool tounits(const double* lon, const double* lat, size_t n, int32_t shift, std::vector<llrec>& out, size_t& bad) {
  out.clear();
  // Units per degree, 3600 x 2^shift, is exact: one rounding in the
  // product, one to the whole unit.
  const double perdeg = std::ldexp(3600.0, shift);
  const int64_t turn = turnunits(shift), half = turn / 2;
  int64_t prev = 0, at = 0;
  for (size_t i = 0; i < n; i++) {
    bad = i;
    const double x = lon[i] * perdeg, y = lat[i] * perdeg;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const int64_t ux = nearestint(x), uy = nearestint(y);
    if (!fitsint32(ux) || !fitsint32(uy)) return false;
    if (i == 0) {
      at = ux;
    } else {
      // Takes whole turns out of the step. At shift 0, 179 to -179 degrees is -1288800 units;
      // adding one turn of 1296000 leaves 7200, two degrees east.
      int64_t d = ux - prev;
      if (d > half) d -= turn * ((d + half) / turn);
      else if (d < -half) d += turn * ((half - d) / turn);
      at += d;
      if (!fitsint32(at)) return false;
    }
    prev = ux;
    out.push_back({int32_t(at), int32_t(uy)});
  }
  return true;
}
