#include "shaping/simplify.h"

#include "common/stores.h"
#include "shaping/unitvectors.h"

// The pending stretches: start and end indices, pushed and popped at the
// top. A string of n points never has more than n - 1 pending.
static int32_t stackstart[MAXPOLY];
static int32_t stackend[MAXPOLY];

int64_t simplifydistances = 0;

// Every sum of three terms is x term plus y term, then plus z term.
static inline double dist2(double ax, double ay, double az, double bx, double by, double bz) {
  const double dx = ax - bx, dy = ay - by, dz = az - bz;
  return dx * dx + dy * dy + dz * dz;
}

static inline double stretchdist2(double px, double py, double pz, double sx, double sy, double sz, double ex,
                                  double ey, double ez, double dx, double dy, double dz, double inv) {
  if (inv == 0) return dist2(px, py, pz, sx, sy, sz);
  const double t1 = (px - sx) * dx + (py - sy) * dy + (pz - sz) * dz;
  if (t1 < 0) return dist2(px, py, pz, sx, sy, sz); // before the start
  const double t2 = (sx - ex) * (px - ex) + (sy - ey) * (py - ey) + (sz - ez) * (pz - ez);
  if (t2 < 0) return dist2(px, py, pz, ex, ey, ez); // beyond the end
  const double t = t1 * inv;                        // foot of the perpendicular
  return dist2(sx + dx * t, sy + dy * t, sz + dz * t, px, py, pz);
}

double chorddist2(const double* p, const double* s, const double* e, const double* d, double inv) {
  return stretchdist2(p[0], p[1], p[2], s[0], s[1], s[2], e[0], e[1], e[2], d[0], d[1], d[2], inv);
}

int32_t simplify(const int32_t* lon, const int32_t* lat, int32_t n, double tol) {
  if (!(tol > 0)) {
    for (int32_t i = 0; i < n; i++) keep[i] = i;
    return n;
  }
  if (n == 0) return 0;
  if (n >= 3 && pvecs < n) unitvectors(lon, lat, n);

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
    const double sx = pvx[s], sy = pvy[s], sz = pvz[s];
    const double ex = pvx[e], ey = pvy[e], ez = pvz[e];
    const double dx = ex - sx, dy = ey - sy, dz = ez - sz;
    const double l2 = dx * dx + dy * dy + dz * dz;
    const double inv = l2 == 0 ? 0 : 1 / l2;
    simplifydistances += e - s - 1;
    double best = -1;
    int32_t m = s;
    for (int32_t k = s + 1; k < e; k++) {
      const double d = stretchdist2(pvx[k], pvy[k], pvz[k], sx, sy, sz, ex, ey, ez, dx, dy, dz, inv);
      if (d >= best) { // on equal distances the later index wins
        best = d;
        m = k;
      }
    }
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
