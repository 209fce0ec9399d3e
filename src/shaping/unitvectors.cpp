/*
 * Converts integer lon/lat points to unit vectors in shared arrays, each at its point's own index,
 * so a new string overwrites the last one's from index 0.
 */
#include "shaping/unitvectors.h"

#include <cmath>

double pvx[MAXPOLY + PVPAD];
double pvy[MAXPOLY + PVPAD];
double pvz[MAXPOLY + PVPAD];
int64_t unitvectorpoints = 0;

// Both fills go through this one function, which keeps their results bit-identical; lon = lat = 0
// gives (1, 0, 0).
static inline void vectorof(int32_t lon, int32_t lat, double r, int32_t i) {
  const double a = double(lon) * r;
  const double b = double(lat) * r;
  const double cb = std::cos(b);
  pvx[i] = std::cos(a) * cb;
  pvy[i] = std::sin(a) * cb;
  pvz[i] = std::sin(b);
}

void unitvectors(const int32_t* lon, const int32_t* lat, int32_t n) {
  const double r = radperunit;
  for (int32_t i = 0; i < n; i++) vectorof(lon[i], lat[i], r, i);
  unitvectorpoints += n;
}

void unitvector(const int32_t* lon, const int32_t* lat, int32_t i) {
  vectorof(lon[i], lat[i], radperunit, i);
  unitvectorpoints++;
}
