// A window on a file for reading at given offsets: a fixed buffer that is
// refilled with pread whenever a read falls outside it. Reading forward
// through a file costs one system call per buffer; every read is checked
// against the file's real bytes.
#pragma once

#include <cstdint>

// Bytes a window holds: the most one fwget can ask for, and the step of a
// reader going forward through a file.
constexpr int32_t WINDOWBYTES = 65536;

// The window reads the descriptor but does not own it. It cannot be copied:
// a copy would be a second 64 KiB buffer that goes stale on its own.
struct filewindow {
  int fd = -1;
  int64_t size = 0;  // bytes in the file when it was opened
  int64_t start = 0; // file offset of buf[0]
  int32_t len = 0;   // valid bytes in buf
  uint8_t buf[WINDOWBYTES];

  filewindow() = default;
  filewindow(const filewindow&) = delete;
  filewindow& operator=(const filewindow&) = delete;
};

// Points the window at an open file of the given size and empties it.
void fwopen(filewindow& w, int fd, int64_t size);

// Refills the window at off; nullptr when the n bytes are not all in the file.
const uint8_t* fwfill(filewindow& w, int64_t off, int32_t n);

// The n bytes (at most WINDOWBYTES) at file offset off, or nullptr when the
// file does not hold them all.
inline const uint8_t* fwget(filewindow& w, int64_t off, int32_t n) {
  if (off >= w.start && off + n <= w.start + w.len) return w.buf + (off - w.start);
  return fwfill(w, off, n);
}
