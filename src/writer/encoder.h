// The quantiser and encoder: every stored point to the output's units, as
// prefix-coded differences, into a KAVEL .DAT file.
#pragma once

#include <cstdint>

struct kavelcounts {
  int32_t numpoints;  // point records written
  int32_t numstrings; // those among them that begin a string
};

// Quantises every point of ll with its file's scale, builds the code, prints
// the code length tables and writes outfile. ll is consumed: its records
// are overwritten with the coded points (numout itself stays). Ends the run (no file written)
// when a point is out of range, a code is longer than 25 bits, or the file
// cannot be written.
//
// way chooses how, never what: the tests code the points with and without
// the blocks of eight that the vector registers take, side by side.
struct writeway {
  bool blocks = true;
};
kavelcounts writekavelwith(const char* outfile, int32_t units, writeway way);
inline kavelcounts writekavel(const char* outfile, int32_t units) { return writekavelwith(outfile, units, writeway{}); }
