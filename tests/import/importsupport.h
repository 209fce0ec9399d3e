// Helpers for the importer's tests: running it and GDAL's own tools,
// making fixtures, and reading CBD files back field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/cbdwriter.h"
#include "support/runner.h"

// Runs the built quarlen-import executable.
runresult runimport(const std::vector<std::string>& args, const std::string& cwd = "");

// A program on PATH (ogr2ogr, ogrinfo), or "" when there is none.
std::string toolpath(const std::string& name);

// Runs ogr2ogr with these arguments; fails the test when it fails.
void ogr2ogr(const std::vector<std::string>& args);

// A CBD file as stored, decoded here on its own: the header's fields, and
// for every directory entry its fields and the record's points.
struct cbdentry {
  int32_t number, maxlat, minlat, maxlon, minlon, offset;
  int16_t bytes, level;
  int32_t id;
  int16_t count;
  std::vector<std::pair<int32_t, int32_t>> points; // lon, lat with the biases added
  int32_t shortdeltas = 0, longdeltas = 0;
};
struct cbdcontent {
  bool ok = false;
  bool newversion = false, bigendian = false;
  int32_t shift = 0, latbias = 0, lonbias = 0, diroffset = 0;
  std::vector<cbdentry> records;
};
cbdcontent decodecbd(const std::vector<uint8_t>& bytes);
cbdcontent decodecbd(const std::string& path);

using line = std::vector<std::pair<int32_t, int32_t>>;

// The records' points, one line per record.
std::vector<line> cbdlines(const cbdcontent& c);

// Degrees written as [-]digits.digits to units at the shift, worked out
// exactly in integers and rounded to nearest, ties to even.
int32_t unitsofdecimal(const std::string& deg, int32_t shift);

