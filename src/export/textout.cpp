/*
 * Gathers text in memory and hands it to the outfile in blocks.
 */
#include "export/textout.h"

bool textopen(textout& t, const std::string& name) {
  t.buf.clear();
  // Twice put's drain threshold, so small appends don't reallocate.
  t.buf.reserve(1u << 21);
  return outopen(t.f, name);
}

void textdrain(textout& t) {
  outwrite(t.f, t.buf.data(), t.buf.size());
  t.buf.clear();
}

bool textclose(textout& t) {
  textdrain(t);
  return outcommit(t.f);
}
