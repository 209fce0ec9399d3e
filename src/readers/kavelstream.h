// The start of a KAVEL stream and the positions its records lead to: what
// every reader of the format does the same way, the tool's reader and the
// library's alike.
#pragma once

#include <cstdint>

#include "common/wrap.h"
#include "readers/bitreader.h"
#include "readers/decoder.h"

// The two header fields.
struct kavelheader {
  int32_t units; // angle units per turn
  int32_t count; // point records
};

// How far kavelstart got before it found the file invalid.
enum kavelstage {
  BADHEADER, // the header itself (too short, or units out of range)
  BADTABLES, // the point count, the table dimensions or the code lengths
  STARTED,   // valid so far: the records come next
};

// Reads the header and the code length tables from the bit reader's source
// (at its first byte), which holds size bytes, and builds the decoding
// tables. Returns how far it got; the header is filled from BADTABLES on.
kavelstage kavelstart(bitreader& b, decodetables& t, int64_t size, kavelheader& h);

// A decoded position: the longitude is cyclic, brought into range after the
// difference is added, once each way, as the format prescribes.
struct position {
  int32_t x = 0, y = 0; // (0, 0) before the file's first record
};

inline void stepposition(position& p, int32_t dlon, int32_t dlat, int32_t units) {
  p.x = halfturn(wrapadd(p.x, dlon), units);
  p.y = wrapadd(p.y, dlat);
}
