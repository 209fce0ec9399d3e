#include "writer/huffman.h"

#include "writer/codeorder.h"

void makehuffman(const int32_t* count, int32_t n, int32_t* code, int32_t* len) {
  // Nodes 0 .. n-1 are the symbols; internal nodes are numbered from n in
  // the order they are made, so m used symbols need at most n + m - 2 < 2n.
  // The node stores are sized for n = 2048.
  if (n > NSYMBOLS) n = NSYMBOLS;
  int32_t nodeweight[2 * NSYMBOLS];
  int32_t nodeparent[2 * NSYMBOLS];
  // The roots of the partial trees while merging.
  int32_t active[NSYMBOLS];
  int16_t order[NSYMBOLS];

  int32_t m = 0;
  for (int32_t s = 0; s < n; s++)
    if (count[s] != 0) {
      active[m++] = s;
      nodeweight[s] = count[s];
    }
  const int32_t used = m;

  // Each merge takes the two lightest roots. The list is read in the order
  // 0, 1, m-1, m-2, ..., 2 and the earliest least weight wins every tie;
  // the new node takes the first pick's place, the last entry fills the
  // second pick's place. The file's code lengths depend on every detail.
  int32_t node = n;
  while (m >= 2) {
    int32_t first = 0, second = 1;
    if (nodeweight[active[1]] < nodeweight[active[0]]) first = 1, second = 0;
    for (int32_t p = m - 1; p >= 2; p--) {
      const int32_t w = nodeweight[active[p]];
      if (w < nodeweight[active[second]]) {
        if (w < nodeweight[active[first]]) {
          second = first;
          first = p;
        } else {
          second = p;
        }
      }
    }
    nodeweight[node] = nodeweight[active[first]] + nodeweight[active[second]];
    nodeparent[active[first]] = node;
    nodeparent[active[second]] = node;
    active[first] = node;
    active[second] = active[m - 1];
    m--;
    node++;
  }

  for (int32_t s = 0; s < n; s++) len[s] = 0;
  if (used == 1) {
    // No tree above a lone symbol: it gets one bit, always 0.
    len[active[0]] = 1;
    code[active[0]] = 0;
    return;
  }
  const int32_t root = node - 1;
  for (int32_t s = 0; s < n; s++) {
    if (count[s] == 0) continue;
    int32_t depth = 0;
    for (int32_t i = s; i != root; i = nodeparent[i]) depth++;
    len[s] = depth;
  }

  const int32_t k = codeorder({len, size_t(n)}, order);
  if (k <= 0) return;
  const int32_t maxlen = len[order[k - 1]];

  // Canonical codes: a running sum over the code order in units of
  // 2^-maxlen, read backwards over maxlen bits so that a field written least
  // significant bit first puts the code on the stream most significant bit
  // first. The sum is a multiple of 2^(maxlen - L) at a code of length L, so
  // the reversed value has no bits above the code's L.
  uint32_t sum = 0;
  for (int32_t i = 0; i < k; i++) {
    const int32_t s = order[i];
    code[s] = int32_t(reversebits(sum, maxlen));
    sum += 1u << (maxlen - len[s]);
  }
}
