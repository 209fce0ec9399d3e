// An output file that appears whole or not at all: the bytes go to a
// temporary file in the same folder, which replaces the named file only
// once it is complete and on disk.
#pragma once

#include <cstdint>
#include <string>

struct outfile {
  std::string name; // the file the user asked for
  std::string tmp;  // the temporary file being written
  int fd = -1;
  bool failed = false;
  bool committed = false;
  // Whether outpending names the temporary file for the signal handler.
  // The tool's files are; a library's are not, since several may be open at
  // once in different threads and the process's signals are not its own.
  bool tracked = true;
  ~outfile(); // removes the temporary file unless committed
};

// Creates the temporary file, with the mode a new file gets (0666 less the
// umask). False when it cannot be created.
bool outopen(outfile& f, const std::string& name, bool tracked = true);

// Writes n bytes; a failure is remembered and reported by outcommit.
void outwrite(outfile& f, const void* bytes, size_t n);

// Flushes, closes and renames the temporary file over the named one. False
// (with the temporary file removed and the named file untouched) when any
// write, the flush, the close or the rename failed.
bool outcommit(outfile& f);

// The path of the temporary file being written, or "" (for a signal handler
// that removes it). Held in a fixed buffer.
extern char outpending[4096];

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not
// ignored) that remove the temporary file and then end the process by the
// same signal.
void removeonsignal();
