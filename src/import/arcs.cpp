#include "import/arcs.h"

#include <algorithm>

#include "common/largepages.h"

namespace {

constexpr uint32_t NONE = UINT32_MAX;
constexpr uint32_t JUNCTION = UINT32_MAX - 1;

// How far ahead of a look-up its slot is asked for, so that the reads of
// several look-ups overlap.
constexpr size_t AHEAD = 16;

uint64_t pointkey(llrec p) { return uint64_t(uint32_t(p.lon)) << 32 | uint32_t(p.lat); }

uint32_t slotof(uint64_t key, uint32_t bits) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ull;
  return uint32_t(key >> (64 - bits));
}

// Makes room for more keys: the table is kept at most half full, where a
// look-up mostly reads one slot.
void reserve(arctable& t, size_t more) {
  const size_t want = t.used + more;
  if (2 * want <= t.size) return;
  uint32_t bits = std::max<uint32_t>(t.bits, 10);
  while (2 * want > (size_t(1) << bits)) bits++;
  // Slots are read at random: large pages spare most of the misses in the
  // address translation.
  const size_t oldsize = t.size;
  std::unique_ptr<arcslot[]> old(new arcslot[size_t(1) << bits]);
  largepages(old.get(), sizeof(arcslot) << bits);
  std::fill_n(old.get(), size_t(1) << bits, arcslot{0, 0, NONE});
  old.swap(t.slots);
  t.bits = bits;
  t.size = size_t(1) << bits;
  const uint32_t mask = uint32_t(t.size - 1);
  // Every key placed again, its new slot asked for AHEAD keys before.
  const auto place = [&t, mask](const arcslot& o, uint32_t s) {
    while (t.slots[s].at != NONE) s = (s + 1) & mask;
    t.slots[s] = o;
  };
  struct pending {
    size_t from;
    uint32_t s;
  } ring[AHEAD];
  size_t n = 0;
  for (size_t k = 0; k < oldsize; k++) {
    if (old[k].at == NONE) continue;
    const uint32_t s = slotof(uint64_t(old[k].hi) << 32 | old[k].lo, bits);
    __builtin_prefetch(&t.slots[s]);
    pending& p = ring[n % AHEAD];
    if (n >= AHEAD) place(old[p.from], p.s);
    p = {k, s};
    n++;
  }
  for (size_t i = n > AHEAD ? n - AHEAD : 0; i < n; i++) place(old[ring[i % AHEAD].from], ring[i % AHEAD].s);
}

void prefetch(const arctable& t, uint64_t key) { __builtin_prefetch(&t.slots[slotof(key, t.bits)]); }

// The index stored for key, or next (then stored for it) when it is not
// there yet. The table must have room (reserve).
uint32_t findoradd(arctable& t, uint64_t key, uint32_t next) {
  const uint32_t mask = uint32_t(t.size - 1);
  for (uint32_t s = slotof(key, t.bits);; s = (s + 1) & mask) {
    arcslot& x = t.slots[s];
    if (x.at == NONE) {
      x = {uint32_t(key >> 32), uint32_t(key), next};
      t.used++;
      return next;
    }
    if (x.hi == uint32_t(key >> 32) && x.lo == uint32_t(key)) return x.at;
  }
}

void addsource(arcgraph& g, const llrec* p, size_t n, int16_t level, bool ring) {
  if (n == 0) return;
  (ring ? g.rings : g.lines)++;
  g.points += long(n);
  const size_t f = g.pts.size();
  reserve(g.vtable, n);
  // The points without repeats, then their vertices, in a loop that keeps
  // several look-ups in flight.
  g.pts.resize(f + n);
  llrec* q = g.pts.data() + f;
  size_t m = 0;
  for (size_t i = 0; i < n; i++)
    if (i == 0 || p[i].lon != p[i - 1].lon || p[i].lat != p[i - 1].lat) q[m++] = p[i];
  g.vat.resize(f + m);
  uint32_t* v = g.vat.data() + f;
  uint32_t count = uint32_t(g.vpass.size());
  for (size_t i = 0; i < m; i++) {
    if (i + AHEAD < m) prefetch(g.vtable, pointkey(q[i + AHEAD]));
    v[i] = findoradd(g.vtable, pointkey(q[i]), count);
    count += v[i] == count;
  }
  g.vpass.resize(count, {NONE, NONE});
  const bool closed = ring && m > 2 && v[m - 1] == v[0];
  if (closed) m--;
  g.pts.resize(f + m);
  g.vat.resize(f + m);
  g.sources.push_back({f, m, level, closed});
  if (m == 1) return; // a lone point cuts nothing
  // Each pass through a vertex, with the neighbours before and after it.
  arcpass* pass = g.vpass.data();
  for (size_t k = 0; k < m; k++) {
    if (k + AHEAD < m) __builtin_prefetch(&pass[v[k + AHEAD]]);
    arcpass& x = pass[v[k]];
    if (!closed && (k == 0 || k == m - 1)) {
      x = {JUNCTION, JUNCTION};
      continue;
    }
    const uint32_t a = v[k == 0 ? m - 1 : k - 1], b = v[k + 1 == m ? 0 : k + 1];
    const arcpass y{std::min(a, b), std::max(a, b)};
    if (a == b) x = {JUNCTION, JUNCTION};
    else if (x.lo == NONE) x = y;
    else if (x.lo != y.lo || x.hi != y.hi) x = {JUNCTION, JUNCTION};
  }
}

// An arc found: where its first source has it, and who uses it.
struct arcfound {
  uint32_t source;
  size_t from; // position along the source
  size_t segs; // segments, 0 for a lone point
  int16_t level;
  uint32_t users, last;
};

// The key of an arc's end: the segment from vertex a (an end) to b.
uint64_t endkey(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

} // namespace

void arcaddring(arcgraph& g, const llrec* p, size_t n, int16_t level) { addsource(g, p, n, level, true); }
void arcaddline(arcgraph& g, const llrec* p, size_t n, int16_t level) { addsource(g, p, n, level, false); }

void arcsmake(const arcgraph& g, arcchoice choice, arcset& out) {
  out.points.clear();
  out.arcs.clear();
  std::vector<bool> junction(g.vpass.size());
  for (size_t k = 0; k < g.vpass.size(); k++) junction[k] = g.vpass[k].lo == JUNCTION;
  std::vector<arcfound> found;
  arctable ends; // both ends of every arc; a ring with no junction by its lowest vertex, twice
  const auto use = [&](uint64_t key, uint64_t otherend, uint32_t s, size_t from, size_t segs, int16_t level) {
    reserve(ends, 2);
    const uint32_t count = uint32_t(found.size());
    const uint32_t i = findoradd(ends, key, count);
    if (i == count) {
      findoradd(ends, otherend, count);
      found.push_back({s, from, segs, level, 1, s});
      return;
    }
    arcfound& a = found[i];
    a.level = std::min(a.level, level);
    // Sources come one after another, so a source met before is the last.
    if (a.last != s) a.last = s, a.users++;
  };
  for (uint32_t s = 0; s < g.sources.size(); s++) {
    const arcsource& src = g.sources[s];
    const size_t m = src.n;
    const uint32_t* v = g.vat.data() + src.first;
    if (m == 1) {
      // A point that no segment passes: once, however many give it.
      if (g.vpass[v[0]].lo == NONE) use(endkey(v[0], v[0]), endkey(v[0], v[0]), s, 0, 0, src.level);
      continue;
    }
    // Positions a .. end along the source, taken modulo m on a ring, which
    // is walked from its first junction round to that junction again.
    size_t a = 0;
    if (src.closed) {
      while (a < m && !junction[v[a]]) a++;
      if (a == m) {
        const uint32_t low = *std::min_element(v, v + m);
        use(endkey(low, low), endkey(low, low), s, 0, m, src.level);
        continue;
      }
    }
    const size_t end = src.closed ? a + m : m - 1;
    while (a < end) {
      size_t b = a + 1;
      while (b < end && !junction[v[b % m]]) b++;
      use(endkey(v[a % m], v[(a + 1) % m]), endkey(v[b % m], v[(b - 1) % m]), s, a, b - a, src.level);
      a = b;
    }
  }
  for (const arcfound& a : found) {
    if (choice != ARCSALL && (choice == ARCSSHARED) != (a.users >= 2)) continue;
    const arcsource& src = g.sources[a.source];
    out.arcs.push_back({out.points.size(), a.segs + 1, a.level, a.users, a.source});
    for (size_t i = a.from; i <= a.from + a.segs; i++) out.points.push_back(g.pts[src.first + i % src.n]);
  }
}
