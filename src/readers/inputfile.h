// An input file of the list, open for reading.
#pragma once

#include <cstdint>

struct inputfile {
  int fd = -1;
  int64_t size = 0; // bytes when it was opened
  ~inputfile();     // closes it
};

// Opens the named file. Ends the run with "Can't load NAME" when it cannot
// be opened or is not a regular file (a folder opens, but holds no map).
void openinput(inputfile& f, const char* name);
