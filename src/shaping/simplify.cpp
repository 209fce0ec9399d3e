// Douglas-Peucker simplification on the unit sphere. The recursion is an
// explicit stack of pending stretches, so a string as long as the working
// polyline fits in fixed storage; the left part of a split is always
// popped first, so the kept indices come out in ascending order without
// sorting.
//
// Nearly all the time goes into one loop: the distances of a stretch's
// interior points from its chord. The unit vectors of the points are
// computed once per call (unitvectors.h) and the loop only reads them.
// It measures two points at a time in vector registers where the compiler
// allows; each lane does the scalar measure's operations in the same
// order, so the choice of split points, and with it the output, is the
// same to the last bit whichever way a point is measured.

#include "shaping/simplify.h"

#include <cstring>

#include "common/stores.h"
#include "shaping/unitvectors.h"

// The pending stretches: start and end indices, pushed and popped at the
// top. A string of n points never has more than n - 1 pending.
static int32_t stackstart[MAXPOLY];
static int32_t stackend[MAXPOLY];

int64_t simplifydistances = 0;

// A stretch's chord: its ends S and E on the unit sphere, D = E - S, and
// inv = 1 / |D|^2, or 0 when |D|^2 is 0 (the ends coincide, or lie so
// close together that the square is lost).
struct chord {
  double sx, sy, sz;
  double ex, ey, ez;
  double dx, dy, dz;
  double inv;
};

static inline chord chordof(int32_t s, int32_t e) {
  chord c;
  c.sx = pvx[s], c.sy = pvy[s], c.sz = pvz[s];
  c.ex = pvx[e], c.ey = pvy[e], c.ez = pvz[e];
  c.dx = c.ex - c.sx, c.dy = c.ey - c.sy, c.dz = c.ez - c.sz;
  const double l2 = c.dx * c.dx + c.dy * c.dy + c.dz * c.dz;
  c.inv = l2 == 0 ? 0 : 1 / l2;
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
  const chord c{s[0], s[1], s[2], e[0], e[1], e[2], d[0], d[1], d[2], inv};
  return stretchdist2(c, p[0], p[1], p[2]);
}

// The interior point of a stretch farthest from its chord: the last of the
// points at the greatest distance, as a scan in ascending order that takes
// every point at least as far as the best so far would find it.
struct farpoint {
  int32_t m;   // its index (the stretch's start when nothing was measured)
  double best; // its squared distance (-1 when nothing was measured)
};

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
static inline void lanescan(const chord2& c, int32_t& k, int32_t e, farpoint& f) {
  v2d best0 = {-1, -1}, best1 = {-1, -1};
  v2i at0 = {f.m, f.m}, at1 = {f.m, f.m};
  v2i k0 = {k, k + 1}, k1 = {k + 2, k + 3};
  const v2i four = {4, 4};
  for (; k + 4 <= e; k += 4) {
    const v2d x0 = load2(pvx + k), y0 = load2(pvy + k), z0 = load2(pvz + k);
    const v2d x1 = load2(pvx + k + 2), y1 = load2(pvy + k + 2), z1 = load2(pvz + k + 2);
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

// The interior point of the stretch from s to e farthest from its chord c.
static farpoint farthest(int32_t s, int32_t e, const chord& c) {
  farpoint f{s, -1};
  int32_t k = s + 1;
#if defined(__GNUC__)
  if (e - k >= 4) {
    const chord2 c2 = lanes(c);
    if (c.inv == 0) lanescan<true>(c2, k, e, f);
    else lanescan<false>(c2, k, e, f);
  }
#endif
  for (; k < e; k++) {
    const double d = stretchdist2(c, pvx[k], pvy[k], pvz[k]);
    if (d >= f.best) { // on equal distances the later index wins
      f.best = d;
      f.m = k;
    }
  }
  return f;
}

int32_t simplify(const int32_t* lon, const int32_t* lat, int32_t n, double tol) {
  if (!(tol > 0)) {
    for (int32_t i = 0; i < n; i++) keep[i] = i;
    return n;
  }
  if (n == 0) return 0;
  if (simplifyleavesvectors(n, tol)) unitvectors(lon, lat, n);

  const double t = tol * KMTOUNIT;
  const double tol2 = t * t;
  int32_t count = 0;
  int32_t depth = 1;
  stackstart[0] = 0;
  stackend[0] = n - 1;
  while (depth > 0) {
    depth--;
    const int32_t s = stackstart[depth], e = stackend[depth];
    if (e - s <= 1) {
      keep[count++] = s;
      continue;
    }
    simplifydistances += e - s - 1;
    const farpoint f = farthest(s, e, chordof(s, e));
    const int32_t m = f.m;
    const double best = f.best;
    if (best >= tol2) {
      // The left part goes on top, so stretches finish from left to right.
      stackstart[depth] = m;
      stackend[depth] = e;
      stackstart[depth + 1] = s;
      stackend[depth + 1] = m;
      depth += 2;
    } else {
      keep[count++] = s;
    }
  }
  keep[count++] = n - 1;
  return count;
}
