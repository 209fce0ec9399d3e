#include "export/joinstrings.h"

#include "common/stores.h"
#include "shaping/emitstring.h"

std::vector<int32_t> strfirst;

// Indices in ll where a piece continues the string before it, ascending.
static std::vector<int32_t> pieces;

static void notepiece(int32_t next) { pieces.push_back(next); }

void beginjoin() {
  pieces.clear();
  strfirst.clear();
  onpiece = notepiece;
}

void endjoin() {
  onpiece = nullptr;
  strfirst.clear();
  // A piece's first record repeats the last record of the piece before and
  // is dropped. strfirst takes over from the start bits, which are left at
  // the old positions. A copy noted at or past numout belongs to points the
  // reader took back.
  size_t k = 0;
  int32_t j = 0;
  for (int32_t i = 0; i < numout; i++) {
    if (k < pieces.size() && pieces[k] == i) {
      k++;
      continue;
    }
    if (startbit(i) || j == 0) strfirst.push_back(j);
    ll[j++] = ll[i];
  }
  numout = j;
  strfirst.push_back(j);
  pieces.clear();
}
