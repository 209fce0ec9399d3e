// Working with the run-wide stores directly in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "support/cbdwriter.h"
#include "support/kavelfixtures.h"

// Allocated stores, an empty run (tolerance 0, maxdist 0, no files) and the
// messages captured, for the life of the object.
struct storescope {
  storescope();
  ~storescope();
  std::string said() { return messages.text(); } // everything printed so far
  msgcapture messages;
};

// The records of ll from index from on, split into strings at the start
// bits (the first record always begins one).
strings storedstrings(int32_t from = 0);

// Reads a KAVEL file with the tool's reader, nothing simplified or
// inserted: its strings, its units per turn (0 when rejected). Inside a
// storescope it uses the stores past numout and leaves them as they were.
strings kavelstrings(const std::string& path, int32_t* units = nullptr);

// The raw point records of a KAVEL file: symbol and differences, as the
// format's decoder reads them. Empty with ok false when the file is
// rejected; *bits, when given, gets the stream bits the records took, and
// *longest the longest code of the file's code.
struct kavelrecord {
  int32_t symbol, dlon, dlat;
  bool operator==(const kavelrecord&) const = default;
};
std::vector<kavelrecord> kavelrecords(const std::string& path, bool* ok = nullptr, int64_t* bits = nullptr,
                                      int32_t* longest = nullptr);

// Writes strings (in the output's own units, one input file at scale 1)
// as a KAVEL file with the tool's encoder. Not inside a storescope.
void writestrings(const std::string& path, const strings& ss, int32_t units);

// The squared chord between two points in arc-second units, as the
// densification measures it.
double chord2(pt a, pt b);

// What endstatus gives for a call that returned normally.
constexpr int NOTENDED = -1;

// Calls f and returns the exit status it ended the run with, or NOTENDED
// when it returned normally.
template <class F>
int endstatus(F&& f) {
  try {
    f();
  } catch (const runend& e) {
    return e.status;
  }
  return NOTENDED;
}

// A quick way to make points from (lon, lat) pairs.
std::vector<pt> pts(std::initializer_list<std::pair<int32_t, int32_t>> list);
