// The library's C interface from the tests: whole files read into strings
// and strings written to bytes, with every status checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarlen/quarlen.h"
#include "support/kavelfixtures.h"

// A file read with quarlen_reader_next_string, cap points a call, the pieces of
// each string joined. status is the first status other than QUARLEN_OK
// (QUARLEN_END after a whole file); message its message.
struct libread {
  int status = QUARLEN_OK;
  std::string message;
  int32_t units = 0;
  int64_t count = 0;
  strings got;
};
libread readlib(const bytes& file, size_t cap = 1 << 16);
libread readlibfile(const std::string& path, size_t cap = 1 << 16);

// Writes the strings with a library writer at units; the file's bytes, or
// empty with *status set when a call failed.
bytes writelib(const strings& ss, int32_t units, int* status = nullptr);

// The text form of quarlen-export: per string, the point count and then
// "lon,lat" pairs, space-separated, one line each.
std::string textform(const strings& ss);
