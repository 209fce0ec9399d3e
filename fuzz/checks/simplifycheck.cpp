// The simplification of one string, every way it can be taken, against a
// plain recursion of its own.
//
// Input layout: four bytes for the number of angles U (1 + the
// little-endian value mod 33554431), a byte that picks the tolerance from
// TOLERANCES and one that stretches it by a factor from 1 to 2, a byte that
// picks maxdist from MAXDISTS, then point commands (pointcommands in
// fuzzenv.h) for one string; their start bits are ignored, and only the
// first MAXPOINTS points are taken. When the tolerance's byte is 128 or
// more, the tolerance is instead one whose square on the unit sphere is
// exactly the distance of the whole string's farthest interior point from
// its chord, where a tolerance in km gives that square: the tie, which
// keeps the point.
//
// The plain recursion takes the unit vectors of unitvectors and measures
// each interior point with chorddist2, a stack of stretches at a time: a
// stretch splits at its farthest point (the last of equally far ones) when
// that lies at least the tolerance away. simplify must name the same
// points with the bound on and off and with each scan the processor has
// (two lanes; four with AVX2; eight with AVX-512F), and leave the same
// unit vectors for every kept point, to the bit; only a string the bound
// reduced to its ends may go without them, where nothing will measure
// them (no maxdist, or a segment surelyshort proves short).

#include <cmath>
#include <cstring>

#include "fuzzcheck.h"
#include "fuzzenv.h"
#include "shaping/scan.h"
#include "shaping/simplify.h"
#include "shaping/unitvectors.h"

namespace {

// Small tolerances keep nearly every point, as in the usage text's
// high-resolution borders; large ones keep little.
constexpr double TOLERANCES[] = {0.0005, 0.002, 0.01, 0.05, 0.2, 1, 5, 16, 100, 3000};
constexpr double MAXDISTS[] = {0, 1e-3, 0.1, 1, 10, 100, 1e4, 1e7};

// Enough for long scans and deep recursions, few enough that the plain
// recursion's worst case (a split that peels off one point at a time)
// stays quick.
constexpr size_t MAXPOINTS = 2048;

struct vec {
  double x, y, z;
};

std::vector<int32_t> plainkept(const std::vector<vec>& v, double tol2) {
  const int32_t n = int32_t(v.size());
  std::vector<uint8_t> kept(v.size(), 0);
  kept[0] = kept[size_t(n - 1)] = 1;
  std::vector<stretch> todo;
  if (n >= 3) todo.push_back({0, n - 1});
  while (!todo.empty()) {
    const stretch st = todo.back();
    todo.pop_back();
    const vec &s = v[size_t(st.s)], &e = v[size_t(st.e)];
    const double sv[3] = {s.x, s.y, s.z}, ev[3] = {e.x, e.y, e.z};
    const double d[3] = {e.x - s.x, e.y - s.y, e.z - s.z};
    const double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double inv = l2 == 0 ? 0 : 1 / l2;
    double best = -1;
    int32_t m = st.s;
    for (int32_t k = st.s + 1; k < st.e; k++) {
      const double p[3] = {v[size_t(k)].x, v[size_t(k)].y, v[size_t(k)].z};
      const double dk = chorddist2(p, sv, ev, d, inv);
      if (dk >= best) best = dk, m = k;
    }
    if (best >= tol2) {
      kept[size_t(m)] = 1;
      if (m - st.s >= 2) todo.push_back({st.s, m});
      if (st.e - m >= 2) todo.push_back({m, st.e});
    }
  }
  std::vector<int32_t> out;
  for (int32_t i = 0; i < n; i++)
    if (kept[size_t(i)]) out.push_back(i);
  return out;
}

// Where two lists of kept indices part: the first place they differ.
std::string parting(const std::vector<int32_t>& got, const std::vector<int32_t>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  const auto at = [i](const std::vector<int32_t>& v) { return i < v.size() ? std::to_string(v[i]) : std::string("nothing"); };
  return "kept " + std::to_string(got.size()) + " points, the plain recursion " + std::to_string(want.size()) +
         "; after " + std::to_string(i) + " alike, " + at(got) + " against " + at(want);
}

// A tolerance in km whose square on the unit sphere, as simplify takes it
// ((tol * KMTOUNIT) squared), is d2 exactly: the nearest of the doubles
// around sqrt(d2) / KMTOUNIT that gives it, else otherwise (no such
// double, or no distance above 0).
double tieat(double d2, double otherwise) {
  if (!(d2 > 0) || !std::isfinite(d2)) return otherwise;
  const double guess = std::sqrt(d2) / KMTOUNIT;
  double down = guess, up = guess;
  for (int k = 0; k < 8; k++) {
    for (double tol : {down, up}) {
      const double t = tol * KMTOUNIT;
      if (t * t == d2 && tol > 0) return tol;
    }
    down = std::nextafter(down, 0.0), up = std::nextafter(up, INFINITY);
  }
  return otherwise;
}

} // namespace

checkresult checksimplify(const uint8_t* data, size_t size) {
  checkresult cr;
  fuzzfolder();
  inputbytes in{data, size};
  const int32_t units = int32_t(1 + in.le(4) % 33554431u);
  const uint32_t pick = in.byte(), stretchby = in.byte(), dist = in.byte();
  double tol = TOLERANCES[pick % std::size(TOLERANCES)] * (1 + stretchby / 256.0);
  std::vector<inpoint> pts = pointcommands(in, units);
  if (pts.size() > MAXPOINTS) pts.resize(MAXPOINTS);
  const int32_t n = int32_t(pts.size());
  if (n < 3) return cr;
  cr.accepted = true;

  std::vector<int32_t> lon, lat;
  for (const inpoint& q : pts) lon.push_back(q.p.lon), lat.push_back(q.p.lat);
  radperunit = TWOPI / units;
  // Every sine and cosine afresh: simplify's vectors, with the latitudes'
  // taken from the table, must be these to the bit.
  trigvectors(lon.data(), lat.data(), n);
  std::vector<vec> v;
  for (int32_t i = 0; i < n; i++) v.push_back({pvx[i], pvy[i], pvz[i]});
  if (pick >= 128) tol = tieat(farthest2(pvx, pvy, pvz, 0, n - 1).best, tol);
  setshaping(tol, MAXDISTS[dist % std::size(MAXDISTS)]);
  const double t = tol * KMTOUNIT;
  const std::vector<int32_t> want = plainkept(v, t * t);
  // Where nothing will measure the ends, a string reduced to them may keep
  // no vectors at all.
  const bool unmeasured = want.size() == 2 && (!(maxdist2 > 0) || surelyshort(lon.data(), lat.data(), 0, n - 1, radperunit, maxdist2));

  struct way {
    const char* name;
    simplifyway how;
  };
  std::vector<way> ways{{"two lanes, full", {false, scanpath::sse2}}, {"two lanes, bound", {true, scanpath::sse2}}};
  if (haveavx2()) ways.insert(ways.end(), {{"four lanes, full", {false, scanpath::avx2}}, {"four lanes, bound", {true, scanpath::avx2}}});
  if (haveavx512())
    ways.insert(ways.end(), {{"eight lanes, full", {false, scanpath::avx512}}, {"eight lanes, bound", {true, scanpath::avx512}}});
  for (const way& w : ways) {
    for (int32_t i = 0; i < n; i++) pvx[i] = pvy[i] = pvz[i] = NAN;
    const int32_t count = simplify(lon.data(), lat.data(), n, tol, w.how);
    const std::vector<int32_t> got(keep, keep + count);
    if (got != want) {
      cr.problem = std::string(w.name) + ": " + parting(got, want);
      return cr;
    }
    if (simplifyleftends && !(count == 2 && unmeasured)) {
      cr.problem = std::string(w.name) + ": no vectors made, though something will measure the ends";
      return cr;
    }
    if (simplifyleftends) continue;
    for (int32_t k : got) {
      const vec& r = v[size_t(k)];
      const double g[3] = {pvx[k], pvy[k], pvz[k]}, e[3] = {r.x, r.y, r.z};
      if (memcmp(g, e, sizeof g) != 0) {
        cr.problem = std::string(w.name) + ": kept point " + std::to_string(k) + " without the vector its sines and cosines give it";
        return cr;
      }
    }
  }
  // The quick test of five points turns away no string the bounds reduce.
  const int64_t before = boundstrings;
  simplify(lon.data(), lat.data(), n, tol, {true, scanpath::best, true});
  const int64_t asked = boundstrings;
  simplify(lon.data(), lat.data(), n, tol, {true, scanpath::best, false});
  if ((asked > before) != (boundstrings > asked)) {
    cr.problem = asked > before ? "the bounds reduced a string only after the quick test"
                                : "the quick test turned away a string the bounds reduce";
    return cr;
  }
  return cr;
}
