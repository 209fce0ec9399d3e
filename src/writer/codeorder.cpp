#include "writer/codeorder.h"

#include <algorithm>

#include "writer/kavelformat.h"

// The exchange ordering takes the used symbols in ascending order, and
// compares the symbol at each position j with every earlier position i in
// turn, exchanging the two when the one now at j is strictly shorter. The
// positions before j are sorted by length, so the symbol x that arrives at
// j is exchanged at the first position holding a longer code: the first
// symbol of the next longer group. That symbol is exchanged in turn at the
// first symbol of the group after, and so on to the longest group, whose
// first symbol ends at j. So x joins the end of its own group, and every
// longer group that is not empty moves its first symbol to its end. Equal
// lengths are thus in general not in ascending order (lengths 2, 2, 1 give
// 2, 1, 0), and any other order of them would assign other codes.
//
// Each group is therefore a queue: a symbol joins at the back, and a move
// takes the front to the back. The groups lie where they end up in order,
// each as a ring of exactly its final size (its symbols are counted first):
// the ring's front is at head, its back at head + size, and a move is one
// store and a step of head. At the end each ring is turned so that its
// front comes first. This costs a step for each symbol and longer group,
// at most 25 per symbol, where comparing every pair cost up to 2 million
// steps for a full table.
int32_t codeorder(std::span<const int32_t> len, std::span<int16_t> order) {
  struct ring {
    int32_t start = 0, count = 0, head = 0, size = 0;
  };
  ring g[MAXCODELEN + 1];
  for (int32_t l : len) {
    if (uint32_t(l) > uint32_t(MAXCODELEN)) return -1;
    if (l != 0) g[l].count++;
  }
  int32_t n = 0;
  for (int32_t l = 1; l <= MAXCODELEN; l++) {
    g[l].start = n;
    n += g[l].count;
  }
  // The slot of the ring's k-th place from its front (k <= size).
  auto slot = [&order](const ring& r, int32_t k) -> int16_t& {
    const int32_t i = r.head + k;
    return order[size_t(r.start + (i >= r.count ? i - r.count : i))];
  };
  for (size_t s = 0; s < len.size(); s++) {
    const int32_t l = len[s];
    if (l == 0) continue;
    slot(g[l], g[l].size++) = int16_t(s);
    for (int32_t k = l + 1; k <= MAXCODELEN; k++) {
      ring& r = g[k];
      if (r.size == 0) continue;
      // With the ring full, its back is its front: the move is the step.
      slot(r, r.size) = slot(r, 0);
      r.head = r.head + 1 == r.count ? 0 : r.head + 1;
    }
  }
  for (int32_t l = 1; l <= MAXCODELEN; l++) {
    int16_t* const first = order.data() + g[l].start;
    std::rotate(first, first + g[l].head, first + g[l].count);
  }
  return n;
}
