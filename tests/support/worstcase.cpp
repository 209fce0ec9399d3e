#include "support/worstcase.h"

#include <cmath>

void worststring(int32_t n, int32_t* lon, int32_t* lat) {
  const double pi = 3.141592653589793;
  const double radius = 0.05;           // radians, about 320 km
  const double widest = 40 * pi / 180;  // first swing to either side
  const double narrowest = 5 * pi / 180; // swing of the last point but one
  const double step = (widest - narrowest) / (n - 2);
  const double perunit = WORSTUNITS / (2 * pi);
  // The circle's centre, the last point, lies on the equator at longitude 0.
  for (int32_t k = 0; k + 1 < n; k++) {
    const double swing = widest - step * k;
    const double bearing = k % 2 == 0 ? swing : -swing;
    const double la = std::asin(std::sin(radius) * std::cos(bearing));
    const double lo = std::atan2(std::sin(bearing) * std::sin(radius), std::cos(radius));
    lon[k] = int32_t(std::lrint(lo * perunit));
    lat[k] = int32_t(std::lrint(la * perunit));
  }
  lon[n - 1] = 0;
  lat[n - 1] = 0;
}
