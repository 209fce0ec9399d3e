// The KAVEL reader: earlier outputs back into strings.
#pragma once

#include <cstdint>

// Reads the KAVEL file of that name and hands every string to emitstring,
// or stores it as emitstring would when there is nothing to simplify or
// insert. Returns true when the file was read, false when it was rejected
// as not a valid KAVEL file (none of its points stay). Ends the run when
// the file cannot be opened.
bool loadkavel(const char* name);

// The same on an open file (at offset 0) of the given size in bytes.
bool readkavel(int fd, int64_t size, const char* name);
