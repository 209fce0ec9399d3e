// String emission: each string the readers hand over goes through the
// simplification, and its kept points go into ll, with points inserted on
// every kept segment longer than maxdist. The points are stored in the
// units of the file they came from; the encoder converts them later.
//
// Three ways through, cheapest first. With neither a tolerance nor a
// maxdist the points are copied as they are; with no segment to densify the
// kept points are copied with one test of the room in ll for all of them;
// with densification, runs of kept points are copied by a loop that
// measures each segment as it goes, and only a segment longer than maxdist
// (or a store with ll nearly full) is taken one point at a time. The
// densification reads the unit vectors that simplify computed for the same
// string, so each string's trigonometry is done once.

#include "shaping/emitstring.h"

#include <cmath>

#include "common/messages.h"
#include "common/nearest.h"
#include "common/stores.h"
#include "shaping/simplify.h"
#include "shaping/unitvectors.h"

const char* fullstorehint = "a larger TOLERANCE or MAXDIST stores fewer";

[[noreturn]] static void storefull() {
  say("ERROR: more than %d points: %s\n", LLMAX, fullstorehint);
  endrun(EXIT_FAILED);
}

static void store(int32_t lon, int32_t lat) {
  if (numout >= LLMAX) storefull();
  ll[numout].lon = lon;
  ll[numout].lat = lat;
  numout++;
}

// An inserted coordinate, rounded to the nearest integer, ties to even.
static int32_t insertedcoord(double v) {
  const int64_t r = nearestint(v);
  if (!fitsint32(r)) {
    say("ERROR: point out of range in %s\n", curname);
    endrun(EXIT_FAILED);
  }
  return int32_t(r);
}

// Points inserted before c on the segment from p to c, when the segment
// is longer than maxdist. The piece count n is the nearest integer to
// sqrt(d2 / maxdist2); the points lie on the straight line between the
// two ends in longitude-latitude units, running from p towards c.
[[gnu::always_inline]] static inline void densify(int32_t p, int32_t c) {
  // The squared chord between the two unit vectors, summed Z, then Y, then
  // X: the order fixes the rounding of d2, and with it which segments are
  // split and into how many pieces.
  const double ex = pvx[c] - pvx[p], ey = pvy[c] - pvy[p], ez = pvz[c] - pvz[p];
  const double d2 = ez * ez + ey * ey + ex * ex;
  if (!(d2 > maxdist2)) return;
  // An infinite quotient or a piece count beyond 32 bits inserts nothing.
  const int64_t rn = nearestint(std::sqrt(d2 / maxdist2));
  if (!fitsint32(rn)) return;
  const int32_t n = int32_t(rn);
  if (n < 2) return;
  const double f = 1.0 / n;
  const int32_t lonc = plon[c], latc = plat[c];
  const double dlon = double(wrapsub(lonc, plon[p]));
  const double dlat = double(wrapsub(latc, plat[p]));
  for (int32_t i = n - 1; i >= 1; i--) {
    const int32_t lon = insertedcoord(double(lonc) - (dlon * i) * f);
    const int32_t lat = insertedcoord(double(latc) - (dlat * i) * f);
    store(lon, lat);
  }
}

// Copies the points named by keep (or the first n points) to out, which is
// no part of the polyline.
static inline void copypoints(llrec* __restrict out, int32_t n, bool everypoint) {
  if (everypoint) {
    for (int32_t j = 0; j < n; j++) out[j] = {plon[j], plat[j]};
  } else {
    for (int32_t j = 0; j < n; j++) out[j] = {plon[keep[j]], plat[keep[j]]};
  }
}

// Appends the kept points with nothing inserted: one test of the room in ll
// for all of them. When they do not all fit, the ones that do are stored
// before the run ends, as one at a time would have stored them.
static inline void storekept(int32_t count, bool everypoint) {
  const int32_t room = LLMAX - numout;
  const int32_t n = count < room ? count : room;
  copypoints(ll + numout, n, everypoint);
  numout += n;
  if (n < count) storefull();
}

// Appends the kept points from the second on, each with the points that
// densify inserts before it. Runs of points go through a tight loop that
// measures each segment as densify does (the same squares, summed z, then
// y, then x, so the same d2) and copies the point with no test of the room
// in ll, taken while every point left fits; the first segment longer than
// maxdist, or a store without room for the rest, goes through densify and
// store one point, which insert, round and end the run exactly as they do
// for every point of a string when fast is false. A segment longer than
// maxdist that gets fewer than two pieces inserts nothing there either.
template <bool everypoint>
static void storedensified(int32_t count, bool fast) {
  const int32_t* const k = keep;
  int32_t j = 1;
  while (j < count) {
    if (fast && count - j <= LLMAX - numout) {
      const double m = maxdist2;
      int32_t o = numout;
      const int32_t p = everypoint ? j - 1 : k[j - 1];
      double px = pvx[p], py = pvy[p], pz = pvz[p];
      for (; j < count; j++, o++) {
        const int32_t c = everypoint ? j : k[j];
        const double cx = pvx[c], cy = pvy[c], cz = pvz[c];
        // The differences the other way round: the same squares, to the
        // bit, and the registers of p free for the next point's.
        const double ex = px - cx, ey = py - cy, ez = pz - cz;
        const double d2 = ez * ez + ey * ey + ex * ex;
        if (__builtin_expect(d2 > m, 0)) break;
        ll[o] = {plon[c], plat[c]};
        px = cx, py = cy, pz = cz;
      }
      numout = o;
      if (j == count) return;
    }
    const int32_t p = everypoint ? j - 1 : k[j - 1], c = everypoint ? j : k[j];
    densify(p, c);
    store(plon[c], plat[c]);
    j++;
  }
}

// The strings that are simplified or densified.
[[gnu::noinline]] static void shapestring(emitway way) {
  // Without a tolerance every point is kept: keep would name them all in
  // order, so the points are taken as they are.
  const bool everypoint = !(tolerance > 0);
  const int32_t count = everypoint ? pnum : simplify(plon, plat, pnum, tolerance);

  // maxdist 0 (or one so small that its square is 0) inserts nothing: the
  // quotient would be infinite for every segment of nonzero length.
  const bool densifying = maxdist2 > 0 && count >= 2;
  if (densifying && !simplifyleavesvectors(pnum, tolerance)) unitvectors(plon, plat, pnum);

  if (numout >= LLMAX) storefull();
  setstartbit(numout);
  if (!densifying) {
    storekept(count, everypoint);
    return;
  }
  const int32_t first = everypoint ? 0 : keep[0];
  store(plon[first], plat[first]);
  // A string that simplify reduced to its ends may have left no vectors
  // for them, having proved the segment between them short: nothing is
  // inserted on it, as densify would find.
  if (!everypoint && count == 2 && pnum >= 3) {
    if (!simplifyleftends) densify(0, pnum - 1);
    store(plon[pnum - 1], plat[pnum - 1]);
    return;
  }
  if (everypoint) {
    storedensified<true>(count, way.fastruns);
  } else {
    storedensified<false>(count, way.fastruns);
  }
}

void emitstringwith(emitway way) {
  if (pnum == 0) return;
  if (tolerance > 0 || maxdist2 > 0) {
    shapestring(way);
    return;
  }
  // Nothing to simplify and nothing to insert: the points as they are.
  if (numout >= LLMAX) storefull();
  setstartbit(numout);
  storekept(pnum, true);
}

void (*onpiece)(int32_t next) = nullptr;

void continuestring() {
  emitstring();
  if (onpiece) onpiece(numout);
  plon[0] = plon[MAXPOLY - 1];
  plat[0] = plat[MAXPOLY - 1];
  pnum = 1;
}
