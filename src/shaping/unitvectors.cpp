// Unit vectors of a string's points: two sines and two cosines a point,
// from the C library, which are most of a run's time where the tolerance is
// small. Points of a map share latitudes far more than longitudes (of the
// world's 2.6 million points, 466,000 latitudes and 847,000 longitudes are
// distinct, and a latitude comes back soon after it was last seen), so the
// sine and cosine of each latitude are kept in a small table and taken from
// it when the same integer latitude comes again: about 7 of every 10
// latitudes on the world data. The table holds exactly what the library
// returned for that latitude, so every vector is the same to the bit as one
// computed afresh; it is keyed on the integer and belongs to one radperunit
// (to its bits), and is emptied when radperunit changes.
//
// A closed string's last point is its first again, and its vector is
// copied from the first's.
//
// The table is small on purpose: 8192 slots of 16 bytes and their keys
// stay in the processor's nearest caches. A table large enough to hold a
// million angles makes fewer calls to the library but waits longer for
// memory than the calls take (one for every angle of the world data took
// half as long again as no table at all).
#include "shaping/unitvectors.h"

#include <bit>
#include <cmath>

double pvx[MAXPOLY + PVPAD];
double pvy[MAXPOLY + PVPAD];
double pvz[MAXPOLY + PVPAD];
int64_t unitvectorpoints = 0;

namespace {

constexpr int LATBITS = 13;
constexpr uint32_t LATSLOTS = uint32_t(1) << LATBITS;
constexpr uint32_t LATMASK = LATSLOTS - 1;

struct sinecosine {
  double s, c;
};

// Slot k holds the sine and cosine of latitude latkey[k] (times the
// radperunit whose bits are latr), for the latitudes whose low LATBITS bits
// are k. An empty slot holds k ^ 1, which no latitude of that slot can be.
// Before the first call the slots hold nothing at all (latfilled false):
// their zeros are not marks, and 0 is a latitude of slot 0. The table
// belongs to the bits of radperunit, not its value: 0 and -0 are equal
// but give sines of opposite signs, and a NaN equals nothing but gives the
// same sines each time.
int32_t latkey[LATSLOTS];
sinecosine latsc[LATSLOTS];
uint64_t latr = 0;
bool latfilled = false;

void emptylats(uint64_t r) {
  for (uint32_t k = 0; k < LATSLOTS; k++) latkey[k] = int32_t(k ^ 1);
  latr = r;
  latfilled = true;
}

} // namespace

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
  const uint64_t bits = std::bit_cast<uint64_t>(r);
  if (!latfilled || latr != bits) emptylats(bits);
  // A closed string (four in five of the world's) ends on its first point:
  // the same integers give the same vector, which is copied, not computed.
  const int32_t m = n >= 2 && lon[n - 1] == lon[0] && lat[n - 1] == lat[0] ? n - 1 : n;
  for (int32_t i = 0; i < m; i++) {
    const int32_t v = lat[i];
    const uint32_t k = uint32_t(v) & LATMASK;
    if (latkey[k] != v) {
      const double b = double(v) * r;
      latsc[k] = {std::sin(b), std::cos(b)};
      latkey[k] = v;
    }
    const double a = double(lon[i]) * r;
    const double cb = latsc[k].c;
    pvx[i] = std::cos(a) * cb;
    pvy[i] = std::sin(a) * cb;
    pvz[i] = latsc[k].s;
  }
  if (m < n) {
    pvx[n - 1] = pvx[0];
    pvy[n - 1] = pvy[0];
    pvz[n - 1] = pvz[0];
  }
  unitvectorpoints += n;
}

void unitvector(const int32_t* lon, const int32_t* lat, int32_t i) {
  vectorof(lon[i], lat[i], radperunit, i);
  unitvectorpoints++;
}

void trigvectors(const int32_t* lon, const int32_t* lat, int32_t n) {
  const double r = radperunit;
  for (int32_t i = 0; i < n; i++) vectorof(lon[i], lat[i], r, i);
  unitvectorpoints += n;
}
