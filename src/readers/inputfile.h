// An input file of the list, open for reading.
#pragma once

#include <cstdint>

// Owns its descriptor and closes it when it goes. It can be moved but not
// copied: a copy would close the descriptor a second time.
struct inputfile {
  int fd = -1;
  int64_t size = 0; // bytes when it was opened

  inputfile() = default;
  inputfile(inputfile&& other) noexcept;
  inputfile& operator=(inputfile&& other) noexcept;
  inputfile(const inputfile&) = delete;
  inputfile& operator=(const inputfile&) = delete;
  ~inputfile();
};

// Opens the named file. Ends the run with "Can't load NAME" when it cannot
// be opened or is not a regular file (a folder opens, but holds no map).
void openinput(inputfile& f, const char* name);

// Opens the named file as openinput does and hands it to a reader of the
// form readcbd(fd, size, name); returns what the reader returns.
bool readinput(const char* name, bool (*reader)(int fd, int64_t size, const char* name));

// Turns down a file found bad part way: takes back every record it stored
// (from index start on, start bits and all), empties the working polyline
// and prints "ERROR: NAME <why>". Returns false, the reader's answer for a
// skipped file.
bool turndown(const char* name, int32_t start, const char* why);
