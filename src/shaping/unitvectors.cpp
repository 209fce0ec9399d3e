#include "shaping/unitvectors.h"

#include <cmath>

double pvx[MAXPOLY];
double pvy[MAXPOLY];
double pvz[MAXPOLY];
int64_t unitvectorpoints = 0;

void unitvectors(const int32_t* lon, const int32_t* lat, int32_t n) {
  const double r = radperunit;
  for (int32_t i = 0; i < n; i++) {
    const double a = double(lon[i]) * r;
    const double b = double(lat[i]) * r;
    const double cb = std::cos(b);
    pvx[i] = std::cos(a) * cb;
    pvy[i] = std::sin(a) * cb;
    pvz[i] = std::sin(b);
  }
  unitvectorpoints += n;
}
