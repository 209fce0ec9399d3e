#include "writer/codeorder.h"

int32_t codeorder(std::span<const int32_t> len, std::span<int16_t> order) {
  int32_t n = 0;
  for (size_t s = 0; s < len.size(); s++)
    if (len[s] != 0) order[n++] = int16_t(s);

  // For each position j, compare with every earlier position i in turn and
  // exchange when the symbol now at j is strictly shorter. The result is
  // sorted by length, but symbols of equal length are in general not in
  // ascending order (lengths 2, 2, 1 give 2, 1, 0), and any other order of
  // equal lengths would assign other codes.
  for (int32_t j = 1; j < n; j++)
    for (int32_t i = 0; i < j; i++)
      if (len[order[j]] < len[order[i]]) {
        const int16_t t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
  return n;
}
