// Shared arcs on small hand-made maps, and on a random mosaic whose every
// segment is accounted for.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

#include "import/arcs.h"

namespace {

using pt = std::pair<int32_t, int32_t>;
using path = std::vector<pt>;

// A ring is expected to repeat its first point at the end; one that doesn't is treated as a line,
// as one of the small maps checks.
struct source {
  bool ring;
  path points;
  int16_t level = 1;
};

struct arcout {
  path points;
  int16_t level;
  // users counts distinct sources, not passes: a ring running along a spike and back is one user
  // of it. source numbers only the sources that have points, so after an empty ring and an empty
  // line the next line is 0.
  uint32_t users, source;
  bool operator==(const arcout&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in arcout's namespace.
void PrintTo(const arcout& a, std::ostream* os) {
  *os << testing::PrintToString(a.points) << " level " << a.level << " users " << a.users << " from " << a.source;
}

std::vector<arcout> arcsof(const std::vector<source>& in, arcchoice choice = ARCSALL) {
  arcgraph g;
  for (const source& s : in) {
    std::vector<llrec> p;
    for (auto [x, y] : s.points) p.push_back({x, y});
    (s.ring ? arcaddring : arcaddline)(g, p.data(), p.size(), s.level);
  }
  arcset set;
  arcsmake(g, choice, set);
  std::vector<arcout> out;
  // Arcs are spans of one common point array: first is the index where an arc's points begin, n
  // how many there are. Copying them out lets whole arcs be compared with ==.
  for (const arcspan& a : set.arcs) {
    arcout o{{}, a.level, a.users, a.source};
    for (size_t k = 0; k < a.n; k++) o.points.push_back({set.points[a.first + k].lon, set.points[a.first + k].lat});
    out.push_back(o);
  }
  return out;
}

TEST(Arcs, SmallMaps) {
  const struct {
    const char* what;
    std::vector<source> in;
    // The order of the arcs, their first points and their directions are compared too. Arcs come
    // source by source, from the first arc end met along each. In the two squares the first ring
    // starts at (0,0), but its arcs begin at (1,0): the border to (1,1), then the coast back
    // through (0,0). The second ring adds just its own coast.
    std::vector<arcout> want;
  } cases[] = {
      {"an island alone: one closed arc from where the ring starts",
       {{true, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}}},
       {{{{5, 5}, {6, 5}, {6, 6}, {5, 5}}, 1, 1, 0}}},
      {"two squares side by side: the border once, each coast once",
       {{true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}, {true, {{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}}}},
       {{{{1, 0}, {1, 1}}, 1, 2, 0},
        {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}, 1, 1, 0},
        {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 1, 1, 1}}},
      {"the neighbour runs the other way round and starts elsewhere",
       {{true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}, {true, {{2, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}}}},
       {{{{1, 0}, {1, 1}}, 1, 2, 0},
        {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}, 1, 1, 0},
        {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 1, 1, 1}}},
      {"two rings touching at one vertex: each a closed arc from that vertex",
       {{true, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {true, {{1, 1}, {2, 1}, {2, 2}, {1, 1}}}},
       {{{{1, 1}, {0, 0}, {1, 0}, {1, 1}}, 1, 1, 0}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}, 1, 1, 1}}},
      {"a lake whose island is a ring of its own: one closed arc, the lowest level, the first ring's start and way",
       {{true, {{0, 0}, {4, 0}, {4, 4}, {0, 0}}}, {true, {{1, 1}, {1, 2}, {2, 2}, {1, 1}}, 2},
        {true, {{2, 2}, {1, 2}, {1, 1}, {2, 2}}}},
       {{{{0, 0}, {4, 0}, {4, 4}, {0, 0}}, 1, 1, 0}, {{{1, 1}, {1, 2}, {2, 2}, {1, 1}}, 1, 2, 1}}},
      {"repeated points are dropped, and a ring of one point is one point",
       {{true, {{0, 0}, {0, 0}, {3, 0}, {3, 0}, {3, 3}, {0, 0}, {0, 0}}}, {true, {{7, 7}, {7, 7}, {7, 7}}},
        {false, {{7, 7}}}},
       {{{{0, 0}, {3, 0}, {3, 3}, {0, 0}}, 1, 1, 0}, {{{7, 7}}, 1, 2, 1}}},
      {"a ring or line of no points adds nothing",
       {{true, {}}, {false, {}}, {false, {{0, 0}, {1, 0}}}},
       {{{{0, 0}, {1, 0}}, 1, 1, 0}}},
      {"a one-point line on another's vertex adds nothing",
       {{false, {{0, 0}, {1, 0}}}, {false, {{1, 0}}}},
       {{{{0, 0}, {1, 0}}, 1, 1, 0}}},
      {"a line crossing itself at a vertex is cut there",
       {{false, {{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}}},
       {{{{0, 0}, {2, 2}}, 1, 1, 0}, {{{2, 2}, {4, 0}, {4, 4}, {2, 2}}, 1, 1, 0}, {{{2, 2}, {0, 4}}, 1, 1, 0}}},
      {"a line's ends are arc ends, though only two segments meet there",
       {{false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}}, {false, {{1, 0}, {2, 0}}}},
       {{{{0, 0}, {1, 0}}, 1, 1, 0}, {{{1, 0}, {2, 0}}, 1, 2, 0}, {{{2, 0}, {3, 0}}, 1, 1, 0}}},
      {"a closed line is not a ring: its end stays an arc end",
       {{false, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
       {{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 1, 1, 0}}},
      {"a ring that does not close is a line",
       {{true, {{0, 0}, {1, 0}, {1, 1}}}, {false, {{1, 1}, {1, 0}}}},
       {{{{0, 0}, {1, 0}}, 1, 1, 0}, {{{1, 0}, {1, 1}}, 1, 2, 0}}},
      {"a ring that turns straight back uses its spike twice, and is one user of it",
       {{true, {{0, 0}, {2, 0}, {3, 0}, {2, 0}, {2, 2}, {0, 0}}}},
       {{{{2, 0}, {3, 0}}, 1, 1, 0}, {{{2, 0}, {2, 2}, {0, 0}, {2, 0}}, 1, 1, 0}}},
      {"a ring of two points, there and back",
       {{true, {{0, 0}, {5, 0}, {0, 0}}}},
       {{{{0, 0}, {5, 0}}, 1, 1, 0}}},
      {"a river ending on a coast's vertex cuts the coast there",
       {{true, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}, {false, {{6, 2}, {4, 2}}}},
       {{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 1, 1, 0}, {{{6, 2}, {4, 2}}, 1, 1, 1}}},
      {"the same vertex at ring and river",
       {{true, {{0, 0}, {4, 0}, {4, 2}, {4, 4}, {0, 4}, {0, 0}}}, {false, {{6, 2}, {4, 2}}}},
       {{{{4, 2}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 2}}, 1, 1, 0}, {{{6, 2}, {4, 2}}, 1, 1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(arcsof(c.in), c.want) << c.what;
}

TEST(Arcs, TheChoiceKeepsSharedOrSingleArcs) {
  const std::vector<source> in = {{true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
                                  {true, {{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}}},
                                  {false, {{9, 9}}}};
  // all[0] is the border with two users, all[1] and all[2] are the coasts, all[3] is the lone
  // point. The checks below show that a choice only filters: the coasts stay cut at (1,0) and
  // (1,1) even when the border is left out.
  const std::vector<arcout> all = arcsof(in);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(arcsof(in, ARCSSHARED), std::vector<arcout>({all[0]}));
  EXPECT_EQ(arcsof(in, ARCSSINGLE), std::vector<arcout>({all[1], all[2], all[3]}));
}

// A mosaic of cells on a jittered grid whose borders wiggle, shared exactly
// by the two cells on either side, with repeated points, holes, lines and
// random starts and directions.
std::vector<source> mosaic(uint32_t seed, int cols, int rows) {
  std::mt19937 r(seed);
  // Moves a value by -20 to 20. With a grid step of 100, neighbouring corners stay at least 60
  // apart, so no edge shrinks to a point.
  auto jitter = [&r](int32_t v) { return v + int32_t(r() % 41) - 20; };
  std::vector<std::vector<pt>> corner(size_t(cols + 1), std::vector<pt>(size_t(rows + 1)));
  for (int i = 0; i <= cols; i++)
    for (int j = 0; j <= rows; j++) corner[size_t(i)][size_t(j)] = {jitter(i * 100), jitter(j * 100)};
  // Edge polylines between corners, interior points wiggling.
  auto edge = [&](pt a, pt b) {
    path p{a};
    // Zero to five inner points. Even a gap of 60 split in six advances by 10 a step, and the
    // wiggle of -3 to 3 takes back at most 6, so neighbouring points never coincide.
    const int n = int(r() % 6);
    for (int k = 1; k <= n; k++)
      p.push_back({a.first + (b.first - a.first) * k / (n + 1) + int32_t(r() % 7) - 3,
                   a.second + (b.second - a.second) * k / (n + 1) + int32_t(r() % 7) - 3});
    p.push_back(b);
    return p;
  };
  std::map<std::pair<pt, pt>, path> edges;
  // An edge is drawn once, in the direction first asked for, and the opposite direction gets it
  // reversed. Drawing it anew would give each of the two cells its own wiggle, and their borders
  // would no longer match.
  auto edgeof = [&](pt a, pt b) {
    if (auto it = edges.find({b, a}); it != edges.end()) return path(it->second.rbegin(), it->second.rend());
    if (!edges.count({a, b})) edges[{a, b}] = edge(a, b);
    return edges[{a, b}];
  };
  std::vector<source> out;
  for (int i = 0; i < cols; i++)
    for (int j = 0; j < rows; j++) {
      // The same winding in each cell makes neighbours ask for their common side in opposite
      // directions: cell (0,0) goes from corner (1,0) to (1,1), cell (1,0) from (1,1) to (1,0).
      const pt c[4] = {corner[size_t(i)][size_t(j)], corner[size_t(i + 1)][size_t(j)],
                       corner[size_t(i + 1)][size_t(j + 1)], corner[size_t(i)][size_t(j + 1)]};
      path ring;
      for (int k = 0; k < 4; k++) {
        const path e = edgeof(c[k], c[(k + 1) % 4]);
        // Later edges drop their first point, which the previous edge ended on. After the fourth
        // the ring is closed.
        ring.insert(ring.end(), e.begin() + (k ? 1 : 0), e.end());
      }
      if (r() % 2) std::reverse(ring.begin(), ring.end());
      // The closing point comes off before the rotation and the new first point is repeated after
      // it; rotating a closed ring would leave a doubled point inside and the ends apart.
      ring.pop_back();
      std::rotate(ring.begin(), ring.begin() + long(r() % ring.size()), ring.end());
      // One ring in five visits a vertex again, which can add segments its neighbours lack. If a b
      // c d gets a second b after c, the ring runs a b c b d and turns straight back at c, a case
      // the junction check has to allow.
      if (r() % 5 == 0) ring.insert(ring.begin() + long(r() % ring.size()), ring[r() % ring.size()]);
      ring.push_back(ring.front());
      // Repeated points here and there.
      for (size_t k = 0; k < ring.size(); k++)
        if (r() % 13 == 0) ring.insert(ring.begin() + long(k), ring[k]), k++;
      out.push_back({true, ring, 1});
      if (r() % 4 == 0) {
        const pt m{(c[0].first + c[2].first) / 2, (c[0].second + c[2].second) / 2};
        out.push_back({true, {m, {m.first + 10, m.second}, {m.first + 10, m.second + 10}, m}, 2});
      }
    }
  // Rivers along some borders and across cells, from corner to corner.
  for (int k = 0; k < cols; k++) {
    const int i = int(r() % uint32_t(cols)), j = int(r() % uint32_t(rows));
    // This side was already drawn as a cell's border, so edgeof returns the same points and the
    // river becomes a further user of them.
    path river = edgeof(corner[size_t(i)][size_t(j)], corner[size_t(i + 1)][size_t(j)]);
    // The last leg is straight while the border between these corners may wiggle, so it runs along
    // that border's own segment only if the edge got no inner points.
    river.push_back(corner[size_t(i + 1)][size_t(j + 1)]);
    out.push_back({false, river, 1});
  }
  return out;
}

using seg = std::pair<pt, pt>;
// Gives both directions one key: (1,0) to (0,0) is stored as (0,0) to (1,0).
seg undirected(pt a, pt b) { return a < b ? seg{a, b} : seg{b, a}; }

TEST(Arcs, EverySegmentOfAMosaicIsInExactlyOneArc) {
  for (uint32_t seed = 1; seed <= 20; seed++) {
    const std::vector<source> in = mosaic(seed, 2 + int(seed % 5), 3 + int(seed % 3));
    // The segments and how many distinct sources use each.
    std::map<seg, std::set<size_t>> users;
    // A set of source numbers, so a source that uses a segment twice counts once, as it does in an
    // arc's users. Steps between repeated points have no length and are left out.
    for (size_t s = 0; s < in.size(); s++) {
      const path& p = in[s].points;
      for (size_t k = 1; k < p.size(); k++)
        if (p[k] != p[k - 1]) users[undirected(p[k - 1], p[k])].insert(s);
    }
    for (arcchoice choice : {ARCSALL, ARCSSHARED, ARCSSINGLE}) {
      const std::vector<arcout> arcs = arcsof(in, choice);
      std::map<seg, int> seen;
      std::map<pt, int> ends;
      for (const arcout& a : arcs) {
        ASSERT_GE(a.points.size(), 2u);
        for (size_t k = 1; k < a.points.size(); k++) seen[undirected(a.points[k - 1], a.points[k])]++;
        ends[a.points.front()]++;
        ends[a.points.back()]++;
      }
      for (const auto& [sg, who] : users) {
        // For ARCSSHARED both sides of the last == must be true, for ARCSSINGLE both false: a
        // segment with two users is wanted only by the first, one with a single user only by the
        // second.
        const bool want = choice == ARCSALL || (choice == ARCSSHARED) == (who.size() >= 2);
        EXPECT_EQ(seen.count(sg) ? seen[sg] : 0, want ? 1 : 0)
            << "seed " << seed << " choice " << choice << " " << testing::PrintToString(sg);
      }
      for (const auto& [sg, n] : seen)
        EXPECT_TRUE(users.count(sg)) << "seed " << seed << " a segment no source has " << testing::PrintToString(sg);
      // An arc's users are those of each of its segments.
      for (const arcout& a : arcs)
        for (size_t k = 1; k < a.points.size(); k++)
          EXPECT_EQ(users[undirected(a.points[k - 1], a.points[k])].size(), a.users) << "seed " << seed;
      if (choice != ARCSALL) continue;
      // Arcs end at junctions only: nowhere does an arc end where just one
      // other segment goes on, unless a line ends there, a source turns
      // back there or the arc is a whole ring.
      std::set<pt> lineends, turns;
      for (const source& s : in) {
        // Repeated points go first: in a b b a, comparing each point with the one two before it
        // would miss the turn at b.
        path p;
        for (pt q : s.points)
          if (p.empty() || q != p.back()) p.push_back(q);
        if (!s.ring) lineends.insert({p.front(), p.back()});
        // The second point follows the closing one so that a turn at the ring's start is seen too:
        // a b c a becomes a b c a b, which adds the triple c a b.
        if (s.ring) p.push_back(p[1]);
        for (size_t k = 2; k < p.size(); k++)
          if (p[k] == p[k - 2]) turns.insert(p[k - 1]);
      }
      for (const auto& [p, n] : ends) {
        // Counts the different segments touching p. With two the path merely goes on, so an arc
        // end there needs one of the reasons checked below.
        size_t degree = 0;
        for (const auto& [sg, who] : users) degree += sg.first == p || sg.second == p;
        const bool closedalone = n == 2 && degree == 2;
        EXPECT_TRUE(degree != 2 || lineends.count(p) || turns.count(p) || closedalone)
            << "seed " << seed << " " << testing::PrintToString(p);
      }
    }
    // The same arcs again, in the same order.
    EXPECT_EQ(arcsof(in), arcsof(in)) << seed;
  }
}

} // namespace
