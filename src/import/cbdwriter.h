// Writing CBD files: the importer's output, and every CBD file the tests and
// the fuzz checks build.
#pragma once

#include <cstdint>
#include <vector>

#include "common/stores.h"

// How a file is laid out. The importer writes the new version,
// little-endian, with its unit shift and no biases, the directory right
// after the header and short deltas wherever they fit.
struct cbdlayout {
  bool newversion = false; // version 0x20770033 (else 0x20770002)
  bool bigendian = false;
  int32_t shift = 0;   // new version: lonunits = 1296000 x 2^shift
  int32_t latbias = 0; // new version: added by readers to each record's first point
  int32_t lonbias = 0;
  bool dirlast = false; // the directory after the point data
  bool alllong = false; // every delta in the four-word form
};

// One line record as stored: its first point, its delta count as stored
// (which may be negative or disagree with the words) and its delta words.
struct cbdrawrecord {
  int32_t lon0 = 0;
  int32_t lat0 = 0;
  int16_t count = 0;
  std::vector<uint16_t> words;
};

// The most deltas a record holds.
constexpr int32_t CBDMAXDELTAS = 32767;

// Appends the words of one step: the short form when it fits and long is not
// forced, else the long form. False (nothing appended) when neither holds
// the step: the long form takes longitude steps of -2^30 .. 2^30 - 1 and
// latitude steps of -2^30 .. 2^31 - 1.
bool cbddelta(int32_t dlon, int32_t dlat, bool forcelong, std::vector<uint16_t>& words);

// True when the long form holds the step.
inline bool cbdstepfits(int32_t dlon, int32_t dlat) {
  return dlon >= -(1 << 30) && dlon < (1 << 30) && dlat >= -(1 << 30);
}

// True when the long form holds every step of the line, and with both its
// fields negated too when the line may be written backwards.
bool cbdlinefits(const llrec* points, size_t n, bool backwards);

// A file being built: the point data in the file's byte order, and one
// directory entry per record.
struct cbddirentry {
  int32_t maxlat, minlat, maxlon, minlon;
  uint32_t offset; // from the start of the point data
  int16_t bytes;   // the record's size, at most 32767
  int16_t level;
};
struct cbdwriter {
  cbdlayout layout;
  std::vector<uint8_t> data;
  std::vector<cbddirentry> dir;
};

void cbdbegin(cbdwriter& w, const cbdlayout& layout);

// Adds a line of n >= 1 points (in the file's units, biases not yet taken
// off) as one record, or as several when it has more than CBDMAXDELTAS
// deltas: each record after the first begins with the last point of the one
// before, as the readers hand long lines over. level goes to the
// directory's rank field. False, with nothing added, when a step does not
// fit the long form.
bool cbdaddline(cbdwriter& w, const llrec* points, size_t n, int16_t level);

// Adds one record exactly as given (for files with odd records).
void cbdaddraw(cbdwriter& w, const cbdrawrecord& r, int16_t level);

// The bytes of the whole file: header, directory and point data.
std::vector<uint8_t> cbdfilebytes(const cbdwriter& w);
