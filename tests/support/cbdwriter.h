// CBD files for tests, made with the tool's own CBD writer: both versions,
// both byte orders, shifts, biases, long deltas forced, the directory before
// or after the data, and records with odd delta counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/cbdwriter.h"

struct pt {
  int32_t lon;
  int32_t lat;
  bool operator==(const pt&) const = default;
};

// The bytes of a whole file of records exactly as given.
std::vector<uint8_t> cbdfile(const std::vector<cbdrawrecord>& records, const cbdlayout& layout);

// The bytes of a file of these strings (biases taken off each first point;
// a string of more than 32767 deltas becomes several records). Fails the
// test for a step that the format cannot hold.
std::vector<uint8_t> cbdfile(const std::vector<std::vector<pt>>& strings, const cbdlayout& layout);

void writebytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readbytes(const std::string& path);
// The same for text, byte for byte.
void writetext(const std::string& path, const std::string& text);
std::string readtext(const std::string& path);
