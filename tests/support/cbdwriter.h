// A small CBD writer for building test files: both versions, both byte
// orders, short and long deltas, the directory before or after the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pt {
  int32_t lon;
  int32_t lat;
  bool operator==(const pt&) const = default;
};

// One line record as it is stored: its first point, its delta count as
// stored (may be negative or disagree with the words) and its delta words.
struct cbdrawrecord {
  int32_t lon0 = 0;
  int32_t lat0 = 0;
  int16_t count = 0;
  std::vector<uint16_t> words;
};

struct cbdlayout {
  bool newversion = false;
  bool bigendian = false;
  int32_t shift = 0;   // new version: lonunits = 1296000 * 2^shift
  int32_t latbias = 0; // new version: added to each record's first point
  int32_t lonbias = 0;
  bool dirlast = false; // directory after the point data
  bool alllong = false; // every delta in the four-word form
};

// The delta words of one step: the short form when it fits (and long is
// not forced), else the long form. Fails the test for a step neither holds.
std::vector<uint16_t> cbddelta(int32_t dlon, int32_t dlat, bool forcelong);

// A record holding these points (biases taken off the first point).
cbdrawrecord cbdrecord(const std::vector<pt>& points, const cbdlayout& layout);

// The bytes of a whole file.
std::vector<uint8_t> cbdfile(const std::vector<cbdrawrecord>& records, const cbdlayout& layout);
std::vector<uint8_t> cbdfile(const std::vector<std::vector<pt>>& strings, const cbdlayout& layout);

void writebytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readbytes(const std::string& path);
