// Shared arcs: polygon rings and lines cut where they meet, so that a border
// between two neighbours is stored once instead of once in each ring.
//
// Rings and lines of integer points go in, one after another; the graph
// joins the points that are exactly equal (nothing is snapped by distance)
// and notes at every vertex the neighbours of the first pass through it. A
// vertex is a junction where a later pass has other neighbours (then other
// than two distinct segments meet there, or the rings and lines on one side
// differ from those on the other), where a line ends, or where a ring or
// line turns straight back. Between junctions the set of
// rings and lines that use the segments cannot change, so cutting every ring
// and line at its junctions gives arcs whose users are known, and each arc
// is taken once, whatever its direction. An arc keeps the direction and the
// points of the first ring or line that uses it, and arcs come out in the
// order in which the rings and lines first reach them. A ring with no
// junction on it (an island alone, or a ring that another repeats whole) is
// one closed arc, starting where that first ring starts.
//
// The graph is built in time proportional to the points: vertices are found
// through a hash table keyed by their integers, and the arcs through one
// keyed by their first and last segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/stores.h"

// Which arcs to keep.
enum arcchoice {
  ARCSALL,    // every arc
  ARCSSHARED, // the arcs that two or more rings or lines use (borders)
  ARCSSINGLE, // the arcs that one ring or line uses (coasts)
};

// An open-addressing table from 64-bit keys to indices, the key kept in
// the slot so that a look-up reads one place in memory.
struct arcslot {
  uint32_t hi, lo; // the key's two halves, so that a slot takes 12 bytes
  uint32_t at;     // UINT32_MAX: empty
};
struct arctable {
  std::unique_ptr<arcslot[]> slots;
  size_t size = 0; // 2^bits slots, or none
  uint32_t bits = 0;
  size_t used = 0;
};

struct arcpass {
  uint32_t lo, hi;
};

struct arcsource {
  size_t first; // into arcgraph::pts
  size_t n;     // points kept (no point repeats the one before it)
  int16_t level;
  bool closed; // a ring whose last point is its first (not repeated in pts)
};

struct arcgraph {
  std::vector<llrec> pts;    // every source's points, repeats dropped
  std::vector<uint32_t> vat; // the vertex of each point
  std::vector<arcsource> sources;
  // Vertices, by number: the neighbours of the first pass through it (lower
  // number first), UINT32_MAX for none yet, or UINT32_MAX - 1 twice for a
  // junction: a line ends there, a source turns straight back there, or a
  // pass has other neighbours than the first (then other than two segments
  // meet there, or the sources that use one of them differ from those that
  // use the other).
  std::vector<arcpass> vpass;
  arctable vtable;
  long rings = 0, lines = 0, points = 0; // as added, repeats included
};

// One arc of the result: points [first, first + n) of arcset::points.
struct arcspan {
  size_t first;
  size_t n;        // 1 for a ring or line that is one point only
  int16_t level;   // the lowest level of the rings and lines that use it
  uint32_t users;  // how many distinct rings and lines use it
  uint32_t source; // the first of them, from 0 in the order added (empty ones not counted)
};
struct arcset {
  std::vector<llrec> points;
  std::vector<arcspan> arcs;
};

// Adds a ring (closed when its last point equals its first) or a line of
// n points (none: nothing is added). A ring that does not close is taken as a line: its ends are
// then arc ends. level is carried to the arcs (an arc gets the lowest level
// among its users).
void arcaddring(arcgraph& g, const llrec* p, size_t n, int16_t level);
void arcaddline(arcgraph& g, const llrec* p, size_t n, int16_t level);

// The arcs of everything added, those that the choice keeps. A ring or
// line that is one point only, where no segment passes, is a one-point arc,
// written once however many give it (they are its users).
void arcsmake(const arcgraph& g, arcchoice choice, arcset& out);
