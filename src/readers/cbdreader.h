// The CBD reader: line records of both versions, in either byte order.
#pragma once

#include <cstdint>

// Reads the CBD file of that name and hands every line record to
// emitstring. Returns true when the file was read, false when it was
// skipped (an invalid header, or a damaged file whose points are all taken
// back). Ends the run when the file cannot be opened.
bool loadcbd(const char* name);

// The same on a file that is already open (fd, with its size in bytes).
bool readcbd(int fd, int64_t size, const char* name);
