// The KAVEL reader: earlier outputs back into strings.
#pragma once

#include <cstdint>

// Reads the KAVEL file of that name and hands every string to emitstring.
// Returns true when the file was read, false when it was rejected as not a
// valid KAVEL file (none of its points stay). Ends the run when the file
// cannot be opened.
bool loadkavel(const char* name);

// The same on an open file (at offset 0) of the given size in bytes.
bool readkavel(int fd, int64_t size, const char* name);

// The two header fields.
struct kavelheader {
  int32_t units; // angle units per turn
  int32_t count; // point records
};

// Reads the header and the code length tables of an open file (at offset
// 0) and builds the decoding tables. False when the file is not valid so
// far; *stage then tells whether the header itself was bad (0) or the
// tables (1).
bool kavelstart(int fd, int64_t size, kavelheader& h, int* stage);

// Decodes the next point record into its symbol and differences; -1 when
// its bits match no code or run past the end of the file.
int32_t getrecord(int32_t& dlon, int32_t& dlat);
