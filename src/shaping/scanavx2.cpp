// The distance scan four lanes wide, with AVX2. This file alone is
// compiled for AVX2 (and without fused multiply-add, which would round
// differently); simplify calls it only when the processor has AVX2. It
// includes nothing but the scan's own header and the intrinsics, so no
// shared inline code is compiled here for AVX2 and picked by the linker
// for the rest of the program.
//
// Each lane does exactly the operations of the scalar measure
// (stretchdist2 in simplify.cpp), in the same order, and the three cases
// (before the start, beyond the end, the foot between) are chosen by masks,
// so every distance is the same to the last bit. A stretch's interior is
// taken in whole groups of four; the lanes past its last interior point are
// masked off, so a short stretch costs one group and no scalar tail. Each
// lane keeps the last of its greatest distances; of the lanes the greatest
// wins and, on equal distances, the higher index: the scan in ascending
// order that takes every distance at least as great as the best so far.

#include "shaping/scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace {

struct lanes {
  __m256d sx, sy, sz, ex, ey, ez, dx, dy, dz, nx, ny, nz, inv;
};

inline __m256d sum3(__m256d a, __m256d b, __m256d c) { return _mm256_add_pd(_mm256_add_pd(a, b), c); }
inline __m256d sq3(__m256d a, __m256d b, __m256d c) {
  return sum3(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b), _mm256_mul_pd(c, c));
}

// The distances of four points from the chord of nonzero length.
inline __m256d tochord(const lanes& c, __m256d px, __m256d py, __m256d pz) {
  const __m256d ax = _mm256_sub_pd(px, c.sx), ay = _mm256_sub_pd(py, c.sy), az = _mm256_sub_pd(pz, c.sz);
  const __m256d bx = _mm256_sub_pd(px, c.ex), by = _mm256_sub_pd(py, c.ey), bz = _mm256_sub_pd(pz, c.ez);
  const __m256d t1 = sum3(_mm256_mul_pd(ax, c.dx), _mm256_mul_pd(ay, c.dy), _mm256_mul_pd(az, c.dz));
  const __m256d t2 = sum3(_mm256_mul_pd(c.nx, bx), _mm256_mul_pd(c.ny, by), _mm256_mul_pd(c.nz, bz));
  const __m256d t = _mm256_mul_pd(t1, c.inv);
  const __m256d fx = _mm256_sub_pd(_mm256_add_pd(c.sx, _mm256_mul_pd(c.dx, t)), px);
  const __m256d fy = _mm256_sub_pd(_mm256_add_pd(c.sy, _mm256_mul_pd(c.dy, t)), py);
  const __m256d fz = _mm256_sub_pd(_mm256_add_pd(c.sz, _mm256_mul_pd(c.dz, t)), pz);
  const __m256d tofoot = sq3(fx, fy, fz);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d before = _mm256_cmp_pd(t1, zero, _CMP_LT_OQ), beyond = _mm256_cmp_pd(t2, zero, _CMP_LT_OQ);
  // The distances to the ends always: in the short stretches that make up
  // most of the scans, a point beyond an end is too common to branch on.
  const __m256d tostart = sq3(ax, ay, az), toend = sq3(bx, by, bz);
  return _mm256_blendv_pd(_mm256_blendv_pd(tofoot, toend, beyond), tostart, before);
}

// The same when the chord has no length: every point to the start.
inline __m256d tostart(const lanes& c, __m256d px, __m256d py, __m256d pz) {
  return sq3(_mm256_sub_pd(px, c.sx), _mm256_sub_pd(py, c.sy), _mm256_sub_pd(pz, c.sz));
}

// The greatest of the four lanes, in every lane.
inline __m256d lanemax(__m256d v) {
  const __m256d h = _mm256_max_pd(v, _mm256_permute2f128_pd(v, v, 1));
  return _mm256_max_pd(h, _mm256_permute_pd(h, 5));
}

// The indices ride in double lanes (exact below 2^53), so the lane past the
// stretch's end, the choice of a lane's index and the greatest index are
// all double operations.
//
// A group of four: each lane takes its distance when the lane lies inside
// the stretch and the distance is at least the lane's best so far (never a
// NaN).
template <bool zerochord>
inline void group(const double* x, const double* y, const double* z, int32_t k, const lanes& c, __m256d end,
                  __m256d idx, __m256d& best, __m256d& at) {
  const __m256d px = _mm256_loadu_pd(x + k), py = _mm256_loadu_pd(y + k), pz = _mm256_loadu_pd(z + k);
  const __m256d d = zerochord ? tostart(c, px, py, pz) : tochord(c, px, py, pz);
  const __m256d take = _mm256_and_pd(_mm256_cmp_pd(idx, end, _CMP_LT_OQ), _mm256_cmp_pd(d, best, _CMP_GE_OQ));
  best = _mm256_blendv_pd(best, d, take);
  at = _mm256_blendv_pd(at, idx, take);
}

// The greatest distance of the lanes, and the greatest index among the
// lanes that hold it (the others give 0, no more than any index): the last
// of the farthest points, as the scan in ascending order finds it. All
// four are -1 with index s when nothing was taken.
inline farpoint reduce(__m256d best, __m256d at) {
  const __m256d top = lanemax(best);
  const __m256d where = lanemax(_mm256_and_pd(_mm256_cmp_pd(best, top, _CMP_EQ_OQ), at));
  return farpoint{int32_t(_mm256_cvtsd_f64(where)), _mm256_cvtsd_f64(top)};
}

// A long stretch two groups at a time, each into lanes of its own, so that
// the two groups' choices do not wait for each other; then the two sets
// of lanes as one.
template <bool zerochord>
farpoint scanlong(const double* x, const double* y, const double* z, int32_t s, int32_t e, const lanes& c) {
  __m256d best0 = _mm256_set1_pd(-1.0), best1 = best0;
  __m256d at0 = _mm256_set1_pd(double(s)), at1 = at0;
  __m256d idx0 = _mm256_add_pd(at0, _mm256_setr_pd(1, 2, 3, 4));
  __m256d idx1 = _mm256_add_pd(at0, _mm256_setr_pd(5, 6, 7, 8));
  const __m256d end = _mm256_set1_pd(double(e));
  const __m256d eight = _mm256_set1_pd(8);
  int32_t k = s + 1;
  for (; k + 4 < e; k += 8) {
    group<zerochord>(x, y, z, k, c, end, idx0, best0, at0);
    group<zerochord>(x, y, z, k + 4, c, end, idx1, best1, at1);
    idx0 = _mm256_add_pd(idx0, eight);
    idx1 = _mm256_add_pd(idx1, eight);
  }
  if (k < e) group<zerochord>(x, y, z, k, c, end, idx0, best0, at0);
  // Of lanes equally far, the later index; the lanes of both sets compete
  // alike, since the rule depends on the distances and indices alone.
  const __m256d top = _mm256_max_pd(lanemax(best0), lanemax(best1));
  const __m256d where = _mm256_max_pd(lanemax(_mm256_and_pd(_mm256_cmp_pd(best0, top, _CMP_EQ_OQ), at0)),
                                      lanemax(_mm256_and_pd(_mm256_cmp_pd(best1, top, _CMP_EQ_OQ), at1)));
  return farpoint{int32_t(_mm256_cvtsd_f64(where)), _mm256_cvtsd_f64(top)};
}

// groups scans that many groups of four and no more: the stretch has at
// most 4 * groups interior points.
template <bool zerochord, int groups>
farpoint scan(const double* x, const double* y, const double* z, int32_t s, int32_t e, const lanes& c) {
  const __m256d start = _mm256_set1_pd(double(s));
  const __m256d end = _mm256_set1_pd(double(e));
  __m256d best = _mm256_set1_pd(-1.0);
  __m256d at = start;
  for (int g = 0; g < groups; g++) {
    const double k = 1 + 4 * g;
    group<zerochord>(x, y, z, s + 1 + 4 * g, c, end, _mm256_add_pd(start, _mm256_setr_pd(k, k + 1, k + 2, k + 3)), best, at);
  }
  return reduce(best, at);
}

// Points k = 0 .. 3 of four stretches, starting at their s: v[k] holds
// coordinate c of point s + k of stretch j in lane j.
inline void transpose4(const double* c, const stretch* st, __m256d v[4]) {
  const __m256d r0 = _mm256_loadu_pd(c + st[0].s), r1 = _mm256_loadu_pd(c + st[1].s);
  const __m256d r2 = _mm256_loadu_pd(c + st[2].s), r3 = _mm256_loadu_pd(c + st[3].s);
  const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
  const __m256d cc = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
  v[0] = _mm256_permute2f128_pd(a, cc, 0x20);
  v[1] = _mm256_permute2f128_pd(b, d, 0x20);
  v[2] = _mm256_permute2f128_pd(a, cc, 0x31);
  v[3] = _mm256_permute2f128_pd(b, d, 0x31);
}

// Each lane's chord from point 0 to point last of the transposed points,
// with the scalar chord's operations; zero is the lanes where |D|^2 is 0.
inline lanes chordlanes(const __m256d x[4], const __m256d y[4], const __m256d z[4], int last, __m256d& zero) {
  lanes l;
  l.sx = x[0], l.sy = y[0], l.sz = z[0];
  l.ex = x[last], l.ey = y[last], l.ez = z[last];
  l.dx = _mm256_sub_pd(l.ex, l.sx), l.dy = _mm256_sub_pd(l.ey, l.sy), l.dz = _mm256_sub_pd(l.ez, l.sz);
  l.nx = _mm256_sub_pd(l.sx, l.ex), l.ny = _mm256_sub_pd(l.sy, l.ey), l.nz = _mm256_sub_pd(l.sz, l.ez);
  const __m256d l2 = sq3(l.dx, l.dy, l.dz);
  zero = _mm256_cmp_pd(l2, _mm256_setzero_pd(), _CMP_EQ_OQ);
  l.inv = _mm256_div_pd(_mm256_set1_pd(1.0), l2);
  return l;
}

// The distance of point k in each lane: to the start where the chord has
// no length, as the scalar measure takes it.
inline __m256d lanedistance(const lanes& l, __m256d zero, const __m256d x[4], const __m256d y[4], const __m256d z[4], int k) {
  return _mm256_blendv_pd(tochord(l, x[k], y[k], z[k]), tostart(l, x[k], y[k], z[k]), zero);
}

// Four stretches' first four points as columns (px[k], py[k], pz[k]: point
// s + k of each stretch in its lane), and each lane's chord from point 0 to
// point last.
inline lanes stretchlanes(const double* x, const double* y, const double* z, const stretch* st, int last,
                          __m256d px[4], __m256d py[4], __m256d pz[4], __m256d& zero) {
  transpose4(x, st, px);
  transpose4(y, st, py);
  transpose4(z, st, pz);
  return chordlanes(px, py, pz, last, zero);
}

} // namespace

int32_t finishones4(const double* x, const double* y, const double* z, const stretch* ones, int32_t n, double tol2,
                    uint8_t* kept) {
  const __m256d tol = _mm256_set1_pd(tol2);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256d px[4], py[4], pz[4], zero;
    const lanes l = stretchlanes(x, y, z, ones + i, 2, px, py, pz, zero);
    const int far = _mm256_movemask_pd(_mm256_cmp_pd(lanedistance(l, zero, px, py, pz, 1), tol, _CMP_GE_OQ));
    for (int j = 0; j < 4; j++) kept[ones[i + j].s + 1] |= uint8_t((far >> j) & 1);
  }
  return i;
}

int32_t finishtwos4(const double* x, const double* y, const double* z, const stretch* twos, int32_t n, double tol2,
                    uint8_t* kept, stretch* split, int32_t& nsplit) {
  const __m256d tol = _mm256_set1_pd(tol2);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256d px[4], py[4], pz[4], zero;
    const lanes l = stretchlanes(x, y, z, twos + i, 3, px, py, pz, zero);
    const __m256d da = lanedistance(l, zero, px, py, pz, 1), db = lanedistance(l, zero, px, py, pz, 2);
    const __m256d later = _mm256_or_pd(_mm256_cmp_pd(db, da, _CMP_GE_OQ), _mm256_cmp_pd(da, da, _CMP_UNORD_Q));
    const __m256d best = _mm256_blendv_pd(da, db, later);
    const int far = _mm256_movemask_pd(_mm256_cmp_pd(best, tol, _CMP_GE_OQ));
    const int second = _mm256_movemask_pd(later);
    for (int j = 0; j < 4; j++) {
      const int32_t s = twos[i + j].s, b = (second >> j) & 1, f = (far >> j) & 1;
      kept[s + 1 + b] |= uint8_t(f);
      split[nsplit] = {s + 1 - b, s + 3 - b};
      nsplit += f;
    }
  }
  return i;
}

farpoint farthest4(const double* x, const double* y, const double* z, int32_t s, int32_t e) {
  // The chord in the lanes, with the scalar chord's operations (chordof in
  // simplify.cpp) in every lane: the same D, |D|^2 and inv to the bit.
  lanes l;
  l.sx = _mm256_broadcast_sd(x + s), l.sy = _mm256_broadcast_sd(y + s), l.sz = _mm256_broadcast_sd(z + s);
  l.ex = _mm256_broadcast_sd(x + e), l.ey = _mm256_broadcast_sd(y + e), l.ez = _mm256_broadcast_sd(z + e);
  l.dx = _mm256_sub_pd(l.ex, l.sx), l.dy = _mm256_sub_pd(l.ey, l.sy), l.dz = _mm256_sub_pd(l.ez, l.sz);
  l.nx = _mm256_sub_pd(l.sx, l.ex), l.ny = _mm256_sub_pd(l.sy, l.ey), l.nz = _mm256_sub_pd(l.sz, l.ez);
  const __m256d l2 = sq3(l.dx, l.dy, l.dz);
  if (_mm256_cvtsd_f64(l2) == 0) {
    l.inv = _mm256_setzero_pd();
    return scanlong<true>(x, y, z, s, e, l);
  }
  l.inv = _mm256_div_pd(_mm256_set1_pd(1.0), l2);
  // Short stretches, most of them where little is dropped, in a fixed
  // number of groups: no loop to leave at a point that varies.
  if (e - s <= 5) return scan<false, 1>(x, y, z, s, e, l);
  if (e - s <= 9) return scan<false, 2>(x, y, z, s, e, l);
  return scanlong<false>(x, y, z, s, e, l);
}

void boxavx2(const int32_t* lon, const int32_t* lat, int32_t s, int32_t e, int32_t box[4]) {
  __m256i lonmin = _mm256_set1_epi32(lon[s]), lonmax = lonmin;
  __m256i latmin = _mm256_set1_epi32(lat[s]), latmax = latmin;
  int32_t k = s;
  for (; k + 8 <= e + 1; k += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lon + k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lat + k));
    lonmin = _mm256_min_epi32(lonmin, a), lonmax = _mm256_max_epi32(lonmax, a);
    latmin = _mm256_min_epi32(latmin, b), latmax = _mm256_max_epi32(latmax, b);
  }
  int32_t v[4][8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v[0]), lonmin);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v[1]), lonmax);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v[2]), latmin);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v[3]), latmax);
  for (; k <= e; k++) {
    v[0][0] = lon[k] < v[0][0] ? lon[k] : v[0][0];
    v[1][0] = lon[k] > v[1][0] ? lon[k] : v[1][0];
    v[2][0] = lat[k] < v[2][0] ? lat[k] : v[2][0];
    v[3][0] = lat[k] > v[3][0] ? lat[k] : v[3][0];
  }
  for (int i = 0; i < 4; i++) {
    int32_t r = v[i][0];
    for (int j = 1; j < 8; j++) {
      const bool beyond = i % 2 == 0 ? v[i][j] < r : v[i][j] > r; // the least, then the greatest
      r = beyond ? v[i][j] : r;
    }
    box[i] = r;
  }
}

#else

void boxavx2(const int32_t*, const int32_t*, int32_t, int32_t, int32_t[4]) {}

farpoint farthest4(const double* x, const double* y, const double* z, int32_t s, int32_t e) {
  return farthest2(x, y, z, s, e);
}

int32_t finishones4(const double*, const double*, const double*, const stretch*, int32_t, double, uint8_t*) { return 0; }
int32_t finishtwos4(const double*, const double*, const double*, const stretch*, int32_t, double, uint8_t*, stretch*,
                    int32_t&) {
  return 0;
}

#endif
