// The distance scan eight lanes wide, with AVX-512, for long stretches.
// This file alone is compiled for AVX-512F (with contraction off, so that
// no multiply and add are fused, which would round differently); simplify
// calls it only when the processor has AVX-512F, and only for stretches
// long enough that the width pays: the short ones stay with the four-lane
// scan. Like that file it includes nothing but the scan's own header and
// the intrinsics, so no shared inline code is compiled here for AVX-512
// and picked by the linker for the rest of the program.
//
// Each lane does exactly the operations of the scalar measure
// (stretchdist2 in simplify.cpp) in the same order, and the three cases are
// chosen by masks, so every distance is the same to the last bit. The
// lanes past the stretch's last interior point are masked off. Each lane
// keeps the last of its greatest distances (a NaN is never taken); of the
// lanes the greatest distance wins and, on equal distances, the higher
// index: the point the scan in ascending order finds.

#include "shaping/scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 intrinsics fill the lanes an operation leaves alone
// from a deliberately undefined value, which its own warning takes for a
// fault; none of the lanes used here comes from it.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

struct lanes {
  __m512d sx, sy, sz, ex, ey, ez, dx, dy, dz, nx, ny, nz, inv;
};

inline __m512d sum3(__m512d a, __m512d b, __m512d c) { return _mm512_add_pd(_mm512_add_pd(a, b), c); }
inline __m512d sq3(__m512d a, __m512d b, __m512d c) {
  return sum3(_mm512_mul_pd(a, a), _mm512_mul_pd(b, b), _mm512_mul_pd(c, c));
}

// The distances of eight points from the chord of nonzero length.
inline __m512d tochord(const lanes& c, __m512d px, __m512d py, __m512d pz) {
  const __m512d ax = _mm512_sub_pd(px, c.sx), ay = _mm512_sub_pd(py, c.sy), az = _mm512_sub_pd(pz, c.sz);
  const __m512d bx = _mm512_sub_pd(px, c.ex), by = _mm512_sub_pd(py, c.ey), bz = _mm512_sub_pd(pz, c.ez);
  const __m512d t1 = sum3(_mm512_mul_pd(ax, c.dx), _mm512_mul_pd(ay, c.dy), _mm512_mul_pd(az, c.dz));
  const __m512d t2 = sum3(_mm512_mul_pd(c.nx, bx), _mm512_mul_pd(c.ny, by), _mm512_mul_pd(c.nz, bz));
  const __m512d t = _mm512_mul_pd(t1, c.inv);
  const __m512d fx = _mm512_sub_pd(_mm512_add_pd(c.sx, _mm512_mul_pd(c.dx, t)), px);
  const __m512d fy = _mm512_sub_pd(_mm512_add_pd(c.sy, _mm512_mul_pd(c.dy, t)), py);
  const __m512d fz = _mm512_sub_pd(_mm512_add_pd(c.sz, _mm512_mul_pd(c.dz, t)), pz);
  const __m512d zero = _mm512_setzero_pd();
  const __mmask8 before = _mm512_cmp_pd_mask(t1, zero, _CMP_LT_OQ), beyond = _mm512_cmp_pd_mask(t2, zero, _CMP_LT_OQ);
  // Before the start wins over beyond the end, as in the scalar measure.
  const __m512d d = _mm512_mask_blend_pd(beyond, sq3(fx, fy, fz), sq3(bx, by, bz));
  return _mm512_mask_blend_pd(before, d, sq3(ax, ay, az));
}

// The same when the chord has no length: every point to the start.
inline __m512d tostart(const lanes& c, __m512d px, __m512d py, __m512d pz) {
  return sq3(_mm512_sub_pd(px, c.sx), _mm512_sub_pd(py, c.sy), _mm512_sub_pd(pz, c.sz));
}

// The greatest of the eight lanes, in every lane.
inline __m512d lanemax(__m512d v) {
  const __m512d h = _mm512_max_pd(v, _mm512_shuffle_f64x2(v, v, 0x4e));   // the halves swapped
  const __m512d q = _mm512_max_pd(h, _mm512_shuffle_f64x2(h, h, 0xb1));   // the quarters in each half
  return _mm512_max_pd(q, _mm512_permute_pd(q, 0x55));                   // the two of each quarter
}

// A group of eight from point k: each lane takes its distance when the lane
// lies inside the stretch (its index, a double, below end) and the distance
// is at least the lane's best so far.
template <bool zerochord>
inline void group(const double* x, const double* y, const double* z, int32_t k, const lanes& c, __m512d end,
                  __m512d idx, __m512d& best, __m512d& at) {
  const __m512d px = _mm512_loadu_pd(x + k), py = _mm512_loadu_pd(y + k), pz = _mm512_loadu_pd(z + k);
  const __m512d d = zerochord ? tostart(c, px, py, pz) : tochord(c, px, py, pz);
  const __mmask8 take = _mm512_cmp_pd_mask(idx, end, _CMP_LT_OQ) & _mm512_cmp_pd_mask(d, best, _CMP_GE_OQ);
  best = _mm512_mask_blend_pd(take, best, d);
  at = _mm512_mask_blend_pd(take, at, idx);
}

// Two groups a turn, each into lanes of its own, so that their choices do
// not wait for each other; then all sixteen lanes as one: the greatest
// distance, and the greatest index among the lanes that hold it.
template <bool zerochord>
farpoint scan(const double* x, const double* y, const double* z, int32_t s, int32_t e, const lanes& c) {
  __m512d best0 = _mm512_set1_pd(-1.0), best1 = best0;
  __m512d at0 = _mm512_set1_pd(double(s)), at1 = at0;
  __m512d idx0 = _mm512_add_pd(at0, _mm512_setr_pd(1, 2, 3, 4, 5, 6, 7, 8));
  __m512d idx1 = _mm512_add_pd(idx0, _mm512_set1_pd(8));
  const __m512d end = _mm512_set1_pd(double(e));
  const __m512d sixteen = _mm512_set1_pd(16);
  int32_t k = s + 1;
  for (; k + 8 < e; k += 16) {
    group<zerochord>(x, y, z, k, c, end, idx0, best0, at0);
    group<zerochord>(x, y, z, k + 8, c, end, idx1, best1, at1);
    idx0 = _mm512_add_pd(idx0, sixteen);
    idx1 = _mm512_add_pd(idx1, sixteen);
  }
  if (k < e) group<zerochord>(x, y, z, k, c, end, idx0, best0, at0);
  const __m512d top = lanemax(_mm512_max_pd(best0, best1));
  const __m512d where0 = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(best0, top, _CMP_EQ_OQ), at0);
  const __m512d where1 = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(best1, top, _CMP_EQ_OQ), at1);
  return farpoint{int32_t(_mm512_cvtsd_f64(lanemax(_mm512_max_pd(where0, where1)))), _mm512_cvtsd_f64(top)};
}

} // namespace

farpoint farthest8(const double* x, const double* y, const double* z, int32_t s, int32_t e) {
  // The chord in the lanes, with the scalar chord's operations (chordof in
  // simplify.cpp) in every lane: the same D, |D|^2 and inv to the bit.
  lanes l;
  l.sx = _mm512_set1_pd(x[s]), l.sy = _mm512_set1_pd(y[s]), l.sz = _mm512_set1_pd(z[s]);
  l.ex = _mm512_set1_pd(x[e]), l.ey = _mm512_set1_pd(y[e]), l.ez = _mm512_set1_pd(z[e]);
  l.dx = _mm512_sub_pd(l.ex, l.sx), l.dy = _mm512_sub_pd(l.ey, l.sy), l.dz = _mm512_sub_pd(l.ez, l.sz);
  l.nx = _mm512_sub_pd(l.sx, l.ex), l.ny = _mm512_sub_pd(l.sy, l.ey), l.nz = _mm512_sub_pd(l.sz, l.ez);
  const __m512d l2 = sq3(l.dx, l.dy, l.dz);
  if (_mm512_cvtsd_f64(l2) == 0) {
    l.inv = _mm512_setzero_pd();
    return scan<true>(x, y, z, s, e, l);
  }
  l.inv = _mm512_div_pd(_mm512_set1_pd(1.0), l2);
  return scan<false>(x, y, z, s, e, l);
}

#else

farpoint farthest8(const double* x, const double* y, const double* z, int32_t s, int32_t e) {
  return farthest2(x, y, z, s, e);
}

#endif
