#include "import/arcs.h"

#include <algorithm>

namespace {

constexpr uint32_t EMPTY = UINT32_MAX;

uint64_t pointkey(llrec p) { return uint64_t(uint32_t(p.lon)) << 32 | uint32_t(p.lat); }

uint32_t slotof(uint64_t key, uint32_t bits) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ull;
  return uint32_t(key >> (64 - bits));
}

// The index of key in keys, added at the end when it is not there yet.
uint32_t findoradd(arctable& t, std::vector<uint64_t>& keys, uint64_t key, bool& added) {
  if (2 * (keys.size() + 1) > t.slots.size()) {
    // Kept at most half full: grown fourfold, every key placed again.
    t.bits = std::max<uint32_t>(t.bits + 2, 12);
    t.slots.assign(size_t(1) << t.bits, EMPTY);
    const uint32_t mask = uint32_t(t.slots.size() - 1);
    for (uint32_t i = 0; i < keys.size(); i++) {
      uint32_t s = slotof(keys[i], t.bits);
      while (t.slots[s] != EMPTY) s = (s + 1) & mask;
      t.slots[s] = i;
    }
  }
  const uint32_t mask = uint32_t(t.slots.size() - 1);
  for (uint32_t s = slotof(key, t.bits);; s = (s + 1) & mask) {
    const uint32_t at = t.slots[s];
    if (at == EMPTY) {
      added = true;
      t.slots[s] = uint32_t(keys.size());
      keys.push_back(key);
      return t.slots[s];
    }
    if (keys[at] == key) {
      added = false;
      return at;
    }
  }
}

uint32_t vertexof(arcgraph& g, llrec p) {
  bool added;
  const uint32_t v = findoradd(g.vtable, g.vkey, pointkey(p), added);
  if (added) {
    g.vdeg.push_back(0);
    g.vjunction.push_back(0);
  }
  return v;
}

// The segment between vertices a and b (a != b), used by source s.
uint32_t segmentof(arcgraph& g, uint32_t a, uint32_t b, uint32_t s, int16_t level) {
  bool added;
  const uint32_t e = findoradd(g.stable, g.skey, a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a, added);
  if (added) {
    g.slast.push_back(s);
    g.susers.push_back(1);
    g.slevel.push_back(level);
    // Only whether two segments meet at a vertex matters, or other than two.
    if (g.vdeg[a] < 3) g.vdeg[a]++;
    if (g.vdeg[b] < 3) g.vdeg[b]++;
  } else {
    if (g.slast[e] != s) {
      // Sources come one after another, so a source met before is the last.
      g.slast[e] = s;
      g.susers[e]++;
    }
    g.slevel[e] = std::min(g.slevel[e], level);
  }
  return e;
}

void addsource(arcgraph& g, const llrec* p, size_t n, int16_t level, bool ring) {
  (ring ? g.rings : g.lines)++;
  g.points += long(n);
  const uint32_t s = uint32_t(g.sources.size());
  const size_t f = g.pts.size();
  for (size_t i = 0; i < n; i++) {
    if (i > 0 && p[i].lon == p[i - 1].lon && p[i].lat == p[i - 1].lat) continue;
    g.pts.push_back(p[i]);
    g.vat.push_back(vertexof(g, p[i]));
  }
  size_t m = g.pts.size() - f;
  const bool closed = ring && m > 2 && g.vat[f + m - 1] == g.vat[f];
  if (closed) {
    g.pts.pop_back();
    g.vat.pop_back();
    m--;
  }
  g.seg.resize(g.pts.size(), EMPTY);
  const uint32_t* v = g.vat.data() + f;
  const size_t segs = closed ? m : m - 1;
  for (size_t k = 0; k < segs; k++) g.seg[f + k] = segmentof(g, v[k], v[(k + 1) % m], s, level);
  if (!closed) {
    g.vjunction[v[0]] = 1;
    g.vjunction[v[m - 1]] = 1;
  }
  // A vertex where the source turns straight back.
  if (m > 1) {
    const size_t lo = closed ? 0 : 1, hi = closed ? m : m - 1;
    for (size_t k = lo; k < hi; k++)
      if (v[(k + m - 1) % m] == v[(k + 1) % m]) g.vjunction[v[k]] = 1;
  }
  g.sources.push_back({f, m, level, closed});
}

} // namespace

void arcaddring(arcgraph& g, const llrec* p, size_t n, int16_t level) { addsource(g, p, n, level, true); }
void arcaddline(arcgraph& g, const llrec* p, size_t n, int16_t level) { addsource(g, p, n, level, false); }

void arcsmake(const arcgraph& g, arcchoice choice, arcset& out) {
  out.points.clear();
  out.arcs.clear();
  std::vector<uint8_t> done(g.skey.size(), 0);
  std::vector<uint8_t> lone; // the one-point arcs written, by vertex
  const auto junction = [&g](uint32_t v) { return g.vdeg[v] != 2 || g.vjunction[v]; };
  const auto keep = [choice](uint32_t users) { return choice == ARCSALL || (choice == ARCSSHARED) == (users >= 2); };
  for (uint32_t s = 0; s < g.sources.size(); s++) {
    const arcsource& src = g.sources[s];
    const size_t f = src.first, m = src.n;
    const uint32_t* v = g.vat.data() + f;
    const uint32_t* seg = g.seg.data() + f;
    if (m == 1) {
      if (g.vdeg[v[0]] != 0) continue;
      if (lone.empty()) lone.assign(g.vkey.size(), 0);
      if (lone[v[0]]) continue;
      lone[v[0]] = 1;
      if (keep(1)) {
        out.arcs.push_back({out.points.size(), 1, src.level, 1, s});
        out.points.push_back(g.pts[f]);
      }
      continue;
    }
    // Positions a .. end along the source, taken modulo m on a ring, which
    // is walked from its first junction round to that junction again.
    size_t a = 0;
    if (src.closed) {
      while (a < m && !junction(v[a])) a++;
      if (a == m) a = 0; // no junction: the whole ring from its start
    }
    const size_t end = src.closed ? a + m : m - 1;
    while (a < end) {
      size_t b = a + 1;
      while (b < end && !junction(v[b % m])) b++;
      const uint32_t e = seg[a % m];
      if (!done[e]) {
        for (size_t i = a; i < b; i++) done[seg[i % m]] = 1;
        if (keep(g.susers[e])) {
          out.arcs.push_back({out.points.size(), b - a + 1, g.slevel[e], g.susers[e], s});
          for (size_t i = a; i <= b; i++) out.points.push_back(g.pts[f + i % m]);
        }
      }
      a = b;
    }
  }
}
