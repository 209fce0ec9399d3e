// A window on a file for reading at given offsets: a fixed buffer that is
// refilled with pread whenever a read falls outside it. Reading forward
// through a file costs one system call per buffer; every read is checked
// against the file's real bytes.
#pragma once

#include <cstdint>

struct filewindow {
  int fd = -1;
  int64_t size = 0;  // bytes in the file when it was opened
  int64_t start = 0; // file offset of buf[0]
  int32_t len = 0;   // valid bytes in buf
  uint8_t buf[65536];
};

// Points the window at an open file of the given size and empties it.
void fwopen(filewindow& w, int fd, int64_t size);

// Refills the window at off; nullptr when the n bytes are not all in the file.
const uint8_t* fwfill(filewindow& w, int64_t off, int32_t n);

// The n bytes (at most the buffer size) at file offset off, or nullptr when
// the file does not hold them all.
inline const uint8_t* fwget(filewindow& w, int64_t off, int32_t n) {
  if (off >= w.start && off + n <= w.start + w.len) return w.buf + (off - w.start);
  return fwfill(w, off, n);
}
