// Text output through the output file: gathered in a buffer and written in
// large blocks.
#pragma once

#include <cstring>
#include <string>

#include "common/outfile.h"

struct textout {
  outfile f;
  std::string buf;
};

// Creates the temporary file. False when it cannot be created.
bool textopen(textout& t, const std::string& name);

// Writes the buffer out once it holds a good block.
void textdrain(textout& t);

inline void put(textout& t, const char* s, size_t n) {
  t.buf.append(s, n);
  if (t.buf.size() >= (1u << 20)) textdrain(t);
}
inline void put(textout& t, const char* s) { put(t, s, strlen(s)); }

// Writes what is left and gives the file its name. False when anything
// could not be written (the temporary file is gone, the named one as it
// was).
bool textclose(textout& t);
