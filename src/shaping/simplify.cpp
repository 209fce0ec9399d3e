// Douglas-Peucker simplification on the unit sphere. The recursion runs a
// level at a time over fixed storage, so a string as long as the working
// polyline fits, and the kept points are marked in a table that gives
// their indices in ascending order at the end.
//
// Nearly all the time goes into the unit vectors of the points and one
// loop: the distances of a stretch's interior points from its chord. Two
// things keep both small without changing a single kept index:
// - A bound from the points' integer longitudes and latitudes, with no
//   trigonometry, proves of many strings (and of many stretches inside the
//   recursion) that no interior point can lie as far as the tolerance from
//   the chord. Such a string keeps its two ends and gets the unit vectors
//   of those two alone; such a stretch is not scanned. The proof that the
//   bound never skips a stretch the scan would split is at nearerthan.
// - The scan measures two points at a time in vector registers (SSE2), or
//   four with AVX2 when the processor has it (scanavx2.cpp), and eight in
//   long stretches with AVX-512F (scanavx512.cpp). Each lane does
//   the scalar measure's operations in the same order, so the choice of
//   split points, and with it the output, is the same to the last bit
//   whichever way a point is measured.
// At a small tolerance nearly every point is kept, and the work is a great
// many short stretches rather than long scans: it is their setup and the
// waits between them that cost. So the stretches of a level are scanned
// with no branch on any outcome (one does not wait for the one before),
// and those of one or two interior points are set aside and finished at
// the end, with AVX2 four stretches at a time.

#include "shaping/simplify.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/stores.h"
#include "shaping/scan.h"
#include "shaping/unitvectors.h"

// Where the halves of the splits go (see simplify): the stretches with at
// least three interior points, a level of the recursion at a time (the
// level being scanned and the next, which the splits append to), and those
// with one or two, kept apart and finished after the levels. The stretches
// in each list are disjoint, so a string of n points never puts more than
// n / 2 into one.
static stretch levels[2][MAXPOLY];
static stretch ones[MAXPOLY];
static stretch twos[MAXPOLY];

// Which points of the string are kept so far: its ends and every split
// point. The kept indices are read off it in ascending order at the end.
static uint8_t kept[MAXPOLY];

int64_t simplifydistances = 0;
int64_t simplifystretches = 0;
int64_t boundstrings = 0;
bool simplifyleftends = false;
int64_t boundstretches = 0;

static inline chord chordof(const double* x, const double* y, const double* z, int32_t s, int32_t e) {
  chord c;
  c.sx = x[s], c.sy = y[s], c.sz = z[s];
  c.ex = x[e], c.ey = y[e], c.ez = z[e];
  c.dx = c.ex - c.sx, c.dy = c.ey - c.sy, c.dz = c.ez - c.sz;
  const double l2 = c.dx * c.dx + c.dy * c.dy + c.dz * c.dz;
  c.inv = l2 == 0 ? 0 : 1 / l2;
  c.l2 = l2;
  return c;
}

// Every sum of three terms is x term plus y term, then plus z term.
static inline double dist2(double ax, double ay, double az, double bx, double by, double bz) {
  const double dx = ax - bx, dy = ay - by, dz = az - bz;
  return dx * dx + dy * dy + dz * dz;
}

// The squared distance of P from the chord segment: to the foot of the
// perpendicular when it falls between the ends, else to the nearer end;
// to the start when the chord has no length.
static inline double stretchdist2(const chord& c, double px, double py, double pz) {
  if (c.inv == 0) return dist2(px, py, pz, c.sx, c.sy, c.sz);
  const double t1 = (px - c.sx) * c.dx + (py - c.sy) * c.dy + (pz - c.sz) * c.dz;
  if (t1 < 0) return dist2(px, py, pz, c.sx, c.sy, c.sz); // before the start
  const double t2 = (c.sx - c.ex) * (px - c.ex) + (c.sy - c.ey) * (py - c.ey) + (c.sz - c.ez) * (pz - c.ez);
  if (t2 < 0) return dist2(px, py, pz, c.ex, c.ey, c.ez); // beyond the end
  const double t = t1 * c.inv;                             // foot of the perpendicular
  return dist2(c.sx + c.dx * t, c.sy + c.dy * t, c.sz + c.dz * t, px, py, pz);
}

double chorddist2(const double* p, const double* s, const double* e, const double* d, double inv) {
  const chord c{s[0], s[1], s[2], e[0], e[1], e[2], d[0], d[1], d[2], inv, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]};
  return stretchdist2(c, p[0], p[1], p[2]);
}

#if defined(__GNUC__)
// Two points at a time in vector registers (SSE2 on x86-64): each lane does
// exactly the operations of stretchdist2, in the same order, and the three
// cases are chosen by masks instead of branches, so every distance is the
// same to the last bit. Each lane keeps the last of its greatest distances;
// of the lanes' results the greatest wins and, on equal distances, the
// higher index, which is what the scan in ascending order gives.
typedef double v2d __attribute__((vector_size(16)));
typedef int64_t v2i __attribute__((vector_size(16)));

static inline v2d load2(const double* p) {
  v2d v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The chord in both lanes, with N = S - E.
struct chord2 {
  v2d sx, sy, sz, ex, ey, ez, dx, dy, dz, nx, ny, nz, inv;
};

static inline chord2 lanes(const chord& c) {
  const chord2 c2{{c.sx, c.sx}, {c.sy, c.sy}, {c.sz, c.sz},
                  {c.ex, c.ex}, {c.ey, c.ey}, {c.ez, c.ez},
                  {c.dx, c.dx}, {c.dy, c.dy}, {c.dz, c.dz},
                  {c.sx - c.ex, c.sx - c.ex}, {c.sy - c.ey, c.sy - c.ey}, {c.sz - c.ez, c.sz - c.ez},
                  {c.inv, c.inv}};
  return c2;
}

// When |D|^2 is 0 (the ends coincide, or lie so close that the square is
// lost) every point is measured to the start, whatever t1 and t2 would say.
static inline v2d lanetostart(const chord2& c, v2d px, v2d py, v2d pz) {
  const v2d ax = px - c.sx, ay = py - c.sy, az = pz - c.sz;
  return ax * ax + ay * ay + az * az;
}

static inline v2d lanedist2(const chord2& c, v2d px, v2d py, v2d pz) {
  const v2d ax = px - c.sx, ay = py - c.sy, az = pz - c.sz;
  const v2d bx = px - c.ex, by = py - c.ey, bz = pz - c.ez;
  const v2d t1 = ax * c.dx + ay * c.dy + az * c.dz;
  const v2d t2 = c.nx * bx + c.ny * by + c.nz * bz;
  const v2d t = t1 * c.inv;
  const v2d fx = (c.sx + c.dx * t) - px, fy = (c.sy + c.dy * t) - py, fz = (c.sz + c.dz * t) - pz;
  const v2d tofoot = fx * fx + fy * fy + fz * fz;
  // Mostly both points lie between the ends; only otherwise are the
  // distances to the ends needed.
  const v2i before = t1 < 0, beyond = t2 < 0;
  const v2i outside = before | beyond;
  if (__builtin_expect((outside[0] | outside[1]) == 0, 1)) return tofoot;
  const v2d tostart = ax * ax + ay * ay + az * az;
  const v2d toend = bx * bx + by * by + bz * bz;
  return before ? tostart : (beyond ? toend : tofoot);
}
#endif

#if defined(__GNUC__)
// The points from k on, four at a time, while four are left before e.
template <bool tostart>
static inline void lanescan(const double* x, const double* y, const double* z, const chord2& c, int32_t& k, int32_t e,
                            farpoint& f) {
  v2d best0 = {-1, -1}, best1 = {-1, -1};
  v2i at0 = {f.m, f.m}, at1 = {f.m, f.m};
  v2i k0 = {k, k + 1}, k1 = {k + 2, k + 3};
  const v2i four = {4, 4};
  for (; k + 4 <= e; k += 4) {
    const v2d x0 = load2(x + k), y0 = load2(y + k), z0 = load2(z + k);
    const v2d x1 = load2(x + k + 2), y1 = load2(y + k + 2), z1 = load2(z + k + 2);
    const v2d d0 = tostart ? lanetostart(c, x0, y0, z0) : lanedist2(c, x0, y0, z0);
    const v2d d1 = tostart ? lanetostart(c, x1, y1, z1) : lanedist2(c, x1, y1, z1);
    const v2i u0 = d0 >= best0, u1 = d1 >= best1;
    best0 = u0 ? d0 : best0;
    at0 = u0 ? k0 : at0;
    best1 = u1 ? d1 : best1;
    at1 = u1 ? k1 : at1;
    k0 += four;
    k1 += four;
  }
  const double lanebest[4] = {best0[0], best0[1], best1[0], best1[1]};
  const int64_t laneat[4] = {at0[0], at0[1], at1[0], at1[1]};
  for (int i = 0; i < 4; i++)
    if (lanebest[i] > f.best || (lanebest[i] == f.best && laneat[i] > f.m)) {
      f.best = lanebest[i];
      f.m = int32_t(laneat[i]);
    }
}
#endif

farpoint farthest2(const double* x, const double* y, const double* z, int32_t s, int32_t e) {
  const chord c = chordof(x, y, z, s, e);
  farpoint f{s, -1};
  int32_t k = s + 1;
#if defined(__GNUC__)
  if (e - k >= 4) {
    const chord2 c2 = lanes(c);
    if (c.inv == 0) lanescan<true>(x, y, z, c2, k, e, f);
    else lanescan<false>(x, y, z, c2, k, e, f);
  }
#endif
  for (; k < e; k++) {
    const double d = stretchdist2(c, x[k], y[k], z[k]);
    if (d >= f.best) { // on equal distances the later index wins
      f.best = d;
      f.m = k;
    }
  }
  return f;
}

bool haveavx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
#else
  return false;
#endif
}

bool haveavx512() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
#else
  return false;
#endif
}

// The box of points s .. e: their least and greatest longitude and latitude.
struct box {
  int32_t lonmin, lonmax, latmin, latmax;
};

static inline box boxof(const int32_t* lon, const int32_t* lat, int32_t s, int32_t e, bool wide) {
  if (wide && e - s >= 16) {
    int32_t b[4];
    boxavx2(lon, lat, s, e, b);
    return box{b[0], b[1], b[2], b[3]};
  }
  int32_t lonmin = lon[s], lonmax = lon[s], latmin = lat[s], latmax = lat[s];
  for (int32_t k = s + 1; k <= e; k++) {
    lonmin = std::min(lonmin, lon[k]);
    lonmax = std::max(lonmax, lon[k]);
    latmin = std::min(latmin, lat[k]);
    latmax = std::max(latmax, lat[k]);
  }
  return box{lonmin, lonmax, latmin, latmax};
}

// What the bound needs of the call: the radians per unit r, tol2 and the
// margin for the roundings (see nearerthan). usable is false where r is not
// a finite number of at most one radian per unit; nothing is skipped then.
struct bound {
  double r, tol2, tol, invr, margin; // tol = sqrt(tol2), invr = 1 / r
  bool usable;
};

static bound boundof(double r, double tol2) {
  bound g;
  g.r = std::fabs(r);
  g.tol2 = tol2;
  g.tol = std::sqrt(tol2);
  g.invr = 1 / g.r;
  g.margin = 0x1p-20 * g.r + 0x1p-44;
  g.usable = std::isfinite(r) && g.r <= 1;
  return g;
}

// The two bounds below say when no interior point of a stretch can be
// measured at the tolerance or farther from the stretch's chord, provided
// that the chord's squared length as the scan computes it (L2 in chordof)
// is 0 or a normal double (at least 2^-1022), which the caller checks on
// the ends' vectors. The scan then finds nothing at or above tol2 and the
// stretch keeps no interior point; the full computation decides the same,
// since it splits only when the greatest distance is at least tol2 (a
// distance equal to the tolerance is kept). Both tests are strict, so a
// stretch with a point exactly at the tolerance is never skipped.
//
// Why they are conservative, with u = 2^-53 the unit roundoff:
//
// 1. Exact points. Take the exact angles lon*r and lat*r of every point
//    (real products of the integers and the double r) and their exact unit
//    vectors U = (cos lon cos lat, sin lon cos lat, sin lat). For two of
//    them |U1 - U2|^2 = 4 sin^2(dlat/2) + 4 cos lat1 cos lat2 sin^2(dlon/2),
//    and |sin x| <= |x| for every real x, so
//      |U1 - U2|^2 <= dlat^2 + cos lat1 cos lat2 dlon^2,
//    for the raw longitude difference whatever its size. Within the box,
//    cos lat1 cos lat2 <= c^2 (cosbound).
//    The diameter bound: in the box |dlat| <= H r and |dlon| <= W r (H, W
//    its integer height and width, exact as doubles), so any two exact
//    vectors of the box lie within rho = r sqrt(H^2 + c^2 W^2), and a point
//    lies within rho of the segment between two others.
//    The chord bound: the curve C(t) = U(lon_S + t dlon, lat_S + t dlat),
//    t in [0, 1], from S to E along the straight line in longitude and
//    latitude, has |C''| <= (|dlon| + |dlat|)^2 (the second derivatives of
//    U have length cos lat, |sin lat| and 1), so it strays from the chord
//    (1 - t) S + t E by at most (|dlon| + |dlat|)^2 / 8 =: bend. For any t
//    in [0, 1] a point P thus lies within bend + |P - C(t)| of the chord
//    segment, and |P - C(t)| <= r e(t) with e(t)^2 = (plat - lat_S -
//    t dlat)^2 + c^2 (plon - lon_S - t dlon)^2 by the inequality above, in
//    units. nearchord picks t in the plane (any t in [0, 1] will do).
// 2. Computed vectors. The program's vectors come from the rounded angles
//    fl(lon * r), fl(lat * r), within u 2^31 r of the exact ones (|lon|,
//    |lat| <= 2^31), and U moves no more than the angles do (its partial
//    derivatives have length cos lat <= 1 and 1): at most 2^-21 r. The
//    sines and cosines (within an ulp in the C library; 2^-50 leaves room
//    for a thousand) and the product add at most 2^-50. So every computed
//    vector lies within delta = 2^-21 r + 2^-50 of its exact one, and a
//    computed P within b + 2 delta of the segment between the computed S
//    and E when the exact P lies within b of the exact segment.
// 3. Computed distances. With P, S, E the computed vectors (exact reals
//    from here on) and dist the distance of P from the segment between S
//    and E, the scan (stretchdist2, and the lanes that repeat it) returns
//      fl|F - P|^2, F the computed foot S + D t with D = fl(E - S), when t1
//        and t2 come out at least 0: the exact foot F* = S + D t*, t* = (P -
//        S).D / |D|^2, is the projection of P on a line through S, so |P -
//        F*| <= dist. When L2 is normal (|D| >= 2^-511), t1 and L2 carry
//        relative errors of 3u plus at most 5 2^-1074 of underflow, inv and
//        t one rounding each, so |D| |t - t*| <= 12u + 2^-48; the products,
//        sums and the difference with P add 12u per component: |F - F*| <
//        2^-46;
//      fl|P - S|^2 when t1 comes out below 0: then t1 lies within 3u |P -
//        S| |D| of 0 or below it, so |P - S| <= dist + 2^-50; likewise fl|P
//        - E|^2 with t2; and fl|P - S|^2 when L2 is 0, each difference of
//        the ends then below 2^-511: |P - S| < dist + 2^-510. Each is three
//        differences, three squares and two sums, rounded once each.
//    So every distance is at most (dist + 2^-46)^2 (1 + u)^5. A NaN
//    distance is never taken. When L2 is subnormal, inv may be huge or
//    infinite and nothing above holds: the caller does not skip then.
// 4. The tests. margin = 2^-20 r + 2^-44 exceeds 2 delta + 2^-46 with room
//    for its own two roundings. The values summed into q suffer at most 15
//    roundings each, and each factor (1 + 2^-40) outweighs (1 + u)^15 (the
//    latitude that c comes from is taken smaller by one). So q^2 (1 +
//    2^-40) as computed is at least (b + 2 delta + 2^-46)^2 (1 + u)^5 for
//    the exact bound b, every distance the scan can compute lies below it,
//    and it lies below tol2.

// The c of step 1: 1, or, when every latitude of the box lies in [0, 1.5]
// radians (or in [-1.5, 0]), p(x0) with p(x) = 1 - x^2/2 + x^4/24 and x0 at
// most the least |lat|: cos is positive and falling on [0, 1.5], p(x) >=
// cos x for every real x, and p falls on [0, sqrt 6] and stays above 0.08
// on [0, 1.5].
static double cosbound(const box& b, double r) {
  const double low = double(b.latmin) * r, high = double(b.latmax) * r;
  if (!((low >= 0 && high <= 1.5) || (high <= 0 && low >= -1.5))) return 1;
  const double x0 = (low >= 0 ? low : -high) * (1 - 0x1p-40);
  const double x2 = x0 * x0;
  return (1 - x2 / 2 + x2 * x2 / 24) * (1 + 0x1p-40);
}

// The last comparison of step 4 for the exact bound b, computed as bq.
static inline bool within(double bq, const bound& g) {
  const double q = bq * (1 + 0x1p-40) + g.margin;
  return q * q * (1 + 0x1p-40) < g.tol2;
}

// The diameter bound: any stretch whose points all lie in box b.
static bool nearerthan(const box& b, double c, const bound& g) {
  const double r = g.r;
  const double h = double(b.latmax) - double(b.latmin), w = double(b.lonmax) - double(b.lonmin);
  const double cw = c * w;
  return within(std::sqrt((h * h + cw * cw) * (r * r)), g);
}

// The chord bound on the whole string, its points in box b. The plane's
// t for each point is its projection on the chord with latitude and c
// times longitude as the axes, clamped to [0, 1]; e(t) in units is exact
// within 4u (W + H), which the slack of 2^-40 r (W + H) covers.
static bool nearchord(const int32_t* lon, const int32_t* lat, int32_t n, const box& b, double c, const bound& g) {
  const double r = g.r;
  const double slon = lon[0], slat = lat[0];
  const double dlon = double(lon[n - 1]) - slon, dlat = double(lat[n - 1]) - slat;
  const double span = (std::fabs(dlon) + std::fabs(dlat)) * r;
  const double bend = span * span * 0.125;
  const double slack = r * 0x1p-40 * ((double(b.latmax) - double(b.latmin)) + (double(b.lonmax) - double(b.lonmin)));
  // Points farther than this (in units, squared) in the plane cannot pass;
  // the scan stops at the first of them. Only the last test must be exact.
  const double reach = (g.tol - bend) / r;
  if (!(reach > 0)) return false;
  const double stop = reach * reach;
  const double c2 = c * c * (1 + 0x1p-40);
  const double len2 = dlat * dlat + c2 * dlon * dlon;
  const double inv = len2 > 0 ? 1 / len2 : 0;
  const auto off2 = [&](int32_t k) {
    const double qlon = double(lon[k]) - slon, qlat = double(lat[k]) - slat;
    double t = (qlat * dlat + c2 * qlon * dlon) * inv;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double elon = qlon - t * dlon, elat = qlat - t * dlat;
    return elat * elat + c2 * elon * elon;
  };
  // The middle point first: of a string that does not pass, it is mostly
  // the one that shows it at once.
  if (!(off2(n / 2) < stop)) return false;
  double far2 = 0;
  for (int32_t k = 1; k < n - 1; k++) {
    const double e2 = off2(k);
    if (!(e2 < stop)) return false;
    far2 = e2 > far2 ? e2 : far2;
  }
  return within(r * std::sqrt(far2) + slack + bend * (1 + 0x1p-40), g);
}

// The diameter bound on the points s .. e.
static bool stretchwithin(const int32_t* lon, const int32_t* lat, int32_t s, int32_t e, const bound& g, bool wide) {
  const box b = boxof(lon, lat, s, e, wide);
  return nearerthan(b, cosbound(b, g.r), g);
}

// Whether either bound could hold on the whole string, asked of five of its
// points (the ends, the middle and the quarters) before its box is made: at
// a small tolerance nearly every string fails both bounds, and most show it
// here (at 0.2 km, all but 1,078 of the world's 191,104 strings, against
// 1,067 that the bounds reduce to their ends), where the box and the bounds
// would read every point. The answer changes only which strings are put to
// the bounds, never a kept point. It is false only where both fail:
// - The box of the five points lies inside the string's box, so its height
//   and width are no greater; and c5, the factor that cosbound gives for
//   it, taken no greater than 1 and smaller by 2^-30, is no greater than
//   the string's c (a box farther from the equator gives a smaller c, and a
//   box that leaves [-1.5, 1.5] radians gets 1). So (H^2 + c^2 W^2) r^2
//   for the string is at least the five points' q, and the diameter bound,
//   which needs it below tol2 by its margin of more than 2^-44 (far more
//   than the 2^-30 and the few roundings here), fails when q is at least
//   tol2.
// - The chord bound gives up when reach is not above 0, as here (the same
//   tol - bend, divided by r there and times 1 / r here), or when a point's
//   computed e^2 is not below stop. Let m be the least over t in [0, 1] of
//   the exact sum (qlat - t dlat)^2 + c5^2 (qlon - t dlon)^2. The sum grows
//   with the factor of its second term, so m is no greater than the exact
//   sum with nearchord's larger c2 at nearchord's t, which exceeds the e^2
//   that nearchord computes by at most 2^-31 of it and 2^-65 len2 (elat
//   and elon are each within u (|e| + |d|) of their exact values, and c2
//   is at most 2^8 times c5^2). So where nearchord passes, m < stop
//   (1 + 2^-31) + 2^-65 len2. Here m comes without a division: below t = 0
//   and above t = 1 from the nearer end, between them as (|q|^2 len2 -
//   (q.d)^2) / len2, compared times len2. That difference cancels for a
//   point far along a long chord and close to it, and its roundings come
//   to some 16u |q|^2 len2 (|q.d| <= |q| |d| in these axes): more than
//   2^-30 stop len2 once the chord is some 2^11 times reach long, as on a
//   straight string at the tolerance where the bound starts to hold. So
//   each point is compared with stop (1 + 2^-30) + 2^-46 (|q|^2 + len2),
//   which covers these roundings, nearchord's, and those that decide the
//   branch (along's error of 4u |q| |d| moves e^2 at the ends by less).
static bool mayhold(const int32_t* lon, const int32_t* lat, int32_t n, const bound& g) {
  const int32_t mid = n / 2, a = n / 4, b = n - 1 - n / 4;
  const box b5{std::min({lon[0], lon[a], lon[mid], lon[b], lon[n - 1]}),
               std::max({lon[0], lon[a], lon[mid], lon[b], lon[n - 1]}),
               std::min({lat[0], lat[a], lat[mid], lat[b], lat[n - 1]}),
               std::max({lat[0], lat[a], lat[mid], lat[b], lat[n - 1]})};
  const double r = g.r;
  const double c = std::min(cosbound(b5, r), 1.0) * (1 - 0x1p-30);
  const double h = double(b5.latmax) - double(b5.latmin), w = double(b5.lonmax) - double(b5.lonmin);
  const double cw = c * w;
  if ((h * h + cw * cw) * (r * r) < g.tol2) return true;
  const double slon = lon[0], slat = lat[0];
  const double dlon = double(lon[n - 1]) - slon, dlat = double(lat[n - 1]) - slat;
  const double span = (std::fabs(dlon) + std::fabs(dlat)) * r;
  const double reach = (g.tol - span * span * 0.125) * g.invr;
  if (!(reach > 0)) return false;
  const double c2 = c * c;
  const double len2 = dlat * dlat + c2 * dlon * dlon;
  const double stop = reach * reach * (1 + 0x1p-30);
  const auto near = [&](int32_t k) {
    const double qlon = double(lon[k]) - slon, qlat = double(lat[k]) - slat;
    const double q2 = qlat * qlat + c2 * qlon * qlon;
    const double along = qlat * dlat + c2 * qlon * dlon; // t len2
    const double elon = qlon - dlon, elat = qlat - dlat;
    // The roundings of e^2 below, and nearchord's of its own e^2, stay
    // within 2^-46 (|q|^2 + len2) (see above).
    const double room = stop + 0x1p-46 * (q2 + len2);
    return along <= 0      ? q2 < room
           : along >= len2 ? elat * elat + c2 * elon * elon < room
                           : q2 * len2 - along * along < room * len2;
  };
  return near(mid) && near(a) && near(b);
}

// The least e - s of a stretch that is put to the bound inside the recursion.
static constexpr int32_t BOXSTRETCH = 8;

// The least e - s of a stretch that the eight-lane scan takes, where the
// processor has it: below, the four-lane scan's fixed groups cost less.
static constexpr int32_t WIDESTRETCH = 10;

// The chord's L2 is 0 or normal: inv is 0 or at most 2^1022.
static inline bool normalchord(const chord& c) { return c.inv <= 0x1p1022; }

// The same known from the integers, before any vector is made. Equal
// points have equal vectors, so L2 is 0. Otherwise, with r >= 2^-40, both
// latitudes within 1.5 radians of the equator (so cos lat >= 0.07 and the
// haversine's second term is not negative) and the difference at most 3
// radians (sin x >= 2x / pi up to pi / 2): the exact chord is at least
// 2 sin(|dlat| / 2) >= (2 / pi) r when the latitudes differ, and
// 2 cos lat sin(|dlon| / 2) >= 0.04 r when only the longitudes do. The
// computed vectors lie within 2 delta = 2^-20 r + 2^-49 of the exact ones
// (step 2 at nearerthan), so the computed E - S is longer than 0.03 r >=
// 2^-46; its longest component is at least 2^-47 and its square, rounded,
// is normal, and so is L2, a sum of such squares.
static bool surelynormal(const int32_t* lon, const int32_t* lat, int32_t i, int32_t j, double r) {
  if (lon[i] == lon[j] && lat[i] == lat[j]) return true;
  if (!(r >= 0x1p-40 && r <= 1)) return false;
  if (!(std::fabs(double(lat[i]) * r) <= 1.5 && std::fabs(double(lat[j]) * r) <= 1.5)) return false;
  const double dlat = std::fabs(double(lat[j]) - double(lat[i])) * r;
  const double dlon = std::fabs(double(lon[j]) - double(lon[i])) * r;
  return dlat != 0 ? dlat <= 3 : dlon <= 3;
}

bool surelyshort(const int32_t* lon, const int32_t* lat, int32_t i, int32_t j, double r, double maxdist2) {
  const bound g = boundof(r, maxdist2);
  if (!g.usable) return false;
  const box b{std::min(lon[i], lon[j]), std::max(lon[i], lon[j]), std::min(lat[i], lat[j]), std::max(lat[i], lat[j])};
  // c = 1 bounds every cos lat1 cos lat2 and settles most segments, far
  // shorter than maxdist, without the latitudes' bound.
  return nearerthan(b, 1, g) || nearerthan(b, cosbound(b, g.r), g);
}

// The stretches with one or two interior points, finished one point at a
// time: their scans would cost more to set up than to run. Each keeps what
// the scan would: a point is split off when it lies at least the tolerance
// from the chord, of two the farther, and the later one on equal
// distances; a NaN distance never splits. No branch depends on a distance.
//
// One interior point: whether it is kept.
static inline bool onekept(int32_t s, double tol2) {
  const chord c = chordof(pvx, pvy, pvz, s, s + 2);
  return stretchdist2(c, pvx[s + 1], pvy[s + 1], pvz[s + 1]) >= tol2;
}

// Two interior points: whether one is split off, and which (1 for the
// later). The split leaves the other between two points: the stretch of
// one that starts at rest.
struct twosplit {
  bool split;
  int32_t later;
  int32_t rest; // s + 1 - later
};
static inline twosplit splittwo(int32_t s, double tol2) {
  const chord c = chordof(pvx, pvy, pvz, s, s + 3);
  const double da = stretchdist2(c, pvx[s + 1], pvy[s + 1], pvz[s + 1]);
  const double db = stretchdist2(c, pvx[s + 2], pvy[s + 2], pvz[s + 2]);
  const bool later = db >= da || !(da >= da); // or the earlier is a NaN
  const double best = later ? db : da;
  return {best >= tol2, int32_t(later), s + 1 - int32_t(later)};
}

static inline void finishone(int32_t s, double tol2) { kept[s + 1] |= uint8_t(onekept(s, tol2)); }

static inline void finishtwo(int32_t s, double tol2, int32_t& nones) {
  const twosplit t = splittwo(s, tol2);
  kept[s + 1 + t.later] |= uint8_t(t.split);
  ones[nones] = {t.rest, t.rest + 2};
  nones += t.split;
}

// A whole string of three or four points, which is a stretch of one or two
// interior points from its first point to its last: finished as such, with
// its kept indices written straight to keep (no table of flags to clear
// and read off). Returns their count.
static int32_t finishsmall(int32_t n, double tol2) {
  keep[0] = 0;
  if (n == 3) {
    const int32_t k1 = onekept(0, tol2);
    keep[1] = 1;
    keep[1 + k1] = 2;
    simplifydistances += 1;
    simplifystretches += 1;
    return 2 + k1;
  }
  // The split point, then the stretch of one it leaves, measured whether or
  // not there was a split (the measure changes nothing) and kept only after
  // one.
  const twosplit t = splittwo(0, tol2);
  const int32_t other = int32_t(t.split) & int32_t(onekept(t.rest, tol2));
  const int32_t k1 = t.later ? other : int32_t(t.split), k2 = t.later ? int32_t(t.split) : other;
  keep[1] = 1;
  keep[1 + k1] = 2;
  keep[1 + k1 + k2] = 3;
  simplifydistances += 2 + int32_t(t.split);
  simplifystretches += 1 + int32_t(t.split);
  return 2 + k1 + k2;
}

int32_t simplify(const int32_t* lon, const int32_t* lat, int32_t n, double tol, simplifyway way) {
  simplifyleftends = false;
  if (!(tol > 0)) {
    for (int32_t i = 0; i < n; i++) keep[i] = i;
    return n;
  }
  if (n == 0) return 0;
  if (n == 1) { // a lone point is named as both ends
    keep[0] = 0;
    keep[1] = 0;
    return 2;
  }

  const double t = tol * KMTOUNIT;
  const double tol2 = t * t;
  const bound g = boundof(radperunit, tol2);
  const double tolerance1 = t; // the tolerance on the unit sphere
  const bool bounds = way.bounds && g.usable;
  const bool wider = way.scan == scanpath::avx512 || (way.scan == scanpath::best && haveavx512());
  const bool wide = wider || way.scan == scanpath::avx2 || (way.scan == scanpath::best && haveavx2());

  if (n >= 3) {
    // The whole string within the bound: its ends alone are kept, and only
    // their vectors are made (the densification may measure the segment
    // between them).
    const bool tried = bounds && (!way.quick || mayhold(lon, lat, n, g));
    const box b = tried ? boxof(lon, lat, 0, n - 1, wide) : box{};
    const double c = tried ? cosbound(b, g.r) : 1;
    if (tried && (nearerthan(b, c, g) || nearchord(lon, lat, n, b, c, g))) {
      // No vector at all when nothing will measure the ends either: the
      // chord is surely not subnormal, and the segment surely no longer
      // than maxdist (or nothing is inserted anywhere).
      if (surelynormal(lon, lat, 0, n - 1, g.r) &&
          !(maxdist2 > 0 && !surelyshort(lon, lat, 0, n - 1, radperunit, maxdist2))) {
        boundstrings++;
        simplifyleftends = true;
        keep[0] = 0;
        keep[1] = n - 1;
        return 2;
      }
      unitvector(lon, lat, 0);
      unitvector(lon, lat, n - 1);
      if (normalchord(chordof(pvx, pvy, pvz, 0, n - 1))) {
        boundstrings++;
        keep[0] = 0;
        keep[1] = n - 1;
        return 2;
      }
    }
    unitvectors(lon, lat, n);
    if (n <= 4) return finishsmall(n, tol2);
  }

  // The recursion a level at a time. A stretch's split depends on the
  // scan of that stretch alone, so the stretches of one level are
  // independent: the processor overlaps the scan of one with the next,
  // where a stack of pending stretches would make every stretch wait for
  // the split point of the one before it (the stack's depth, and with it
  // the next stretch's address, depends on whether that one split). So no
  // branch here depends on a scan's outcome: the splits are marked and the
  // halves appended to their lists by arithmetic on the outcome. The set of
  // kept points does not depend on the order in which stretches are taken.
  memset(kept, 0, size_t(n));
  kept[0] = 1;
  kept[n - 1] = 1;
  int32_t level = 0;
  int32_t pending = 0;
  int32_t nones = 0, ntwos = 0;
  if (n >= 5) { // (three or four points were finished above)
    levels[0][0] = {0, n - 1};
    pending = 1;
  }
  while (pending > 0) {
    const stretch* const now = levels[level];
    stretch* const next = levels[level ^ 1];
    int32_t nnext = 0;
    // A half goes to ones, twos or the next level by its interior points
    // (none: nowhere). It is written to the end of all three and counted
    // in the one it belongs to, the others writing over it later: no store
    // waits for a count another half may have changed.
    const auto append = [&](int32_t hs, int32_t he, bool split) {
      const int32_t inner = split ? he - hs - 1 : 0;
      const stretch h{hs, he};
      ones[nones] = h;
      twos[ntwos] = h;
      next[nnext] = h;
      nones += inner == 1;
      ntwos += inner == 2;
      nnext += inner >= 3;
    };
    for (int32_t i = 0; i < pending; i++) {
      const int32_t s = now[i].s, e = now[i].e; // e - s >= 2
      // Inside the recursion a short stretch is scanned at once: its scan
      // costs less than the box. The bound can hold only where the
      // stretch's latitudes alone span less than the tolerance (a first
      // test on two integers) and, as the diameter bound sees it, the
      // chord itself is shorter than the tolerance, as when a closed
      // string's ends meet: only there is the box made. The whole string
      // has been put to it already.
      if (bounds && e - s >= BOXSTRETCH && double(std::abs(int64_t(lat[e]) - lat[s])) * g.r < tolerance1 &&
          (s != 0 || e != n - 1) && stretchwithin(lon, lat, s, e, g, wide) && normalchord(chordof(pvx, pvy, pvz, s, e))) {
        boundstretches++;
        continue;
      }
      simplifydistances += e - s - 1;
      simplifystretches++;
      const farpoint f = wider && e - s >= WIDESTRETCH ? farthest8(pvx, pvy, pvz, s, e)
                         : wide                         ? farthest4(pvx, pvy, pvz, s, e)
                                                        : farthest2(pvx, pvy, pvz, s, e);
      const bool split = f.best >= tol2; // then s < m < e; else m may be s
      const int32_t m = f.m;
      kept[m] |= uint8_t(split);
      append(s, m, split);
      append(m, e, split);
    }
    pending = nnext;
    level ^= 1;
  }
  // Of two interior points, then of one (to which the twos add).
  const int32_t widetwos = wide ? finishtwos4(pvx, pvy, pvz, twos, ntwos, tol2, kept, ones, nones) : 0;
  for (int32_t i = widetwos; i < ntwos; i++) finishtwo(twos[i].s, tol2, nones);
  const int32_t wideones = wide ? finishones4(pvx, pvy, pvz, ones, nones, tol2, kept) : 0;
  for (int32_t i = wideones; i < nones; i++) finishone(ones[i].s, tol2);
  simplifydistances += 2 * int64_t(ntwos) + nones;
  simplifystretches += ntwos + nones;

  // The kept indices in ascending order, eight flags at a time: where
  // little is kept most words are 0 and are passed over whole.
  int32_t count = 0;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, kept + i, sizeof word);
    if (word == 0) continue;
    for (int32_t j = i; j < i + 8; j++) {
      keep[count] = j;
      count += kept[j];
    }
  }
  for (; i < n; i++) {
    keep[count] = i;
    count += kept[i];
  }
  return count;
}
