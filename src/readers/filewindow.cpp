#include "readers/filewindow.h"

#include <cerrno>
#include <unistd.h>

void fwopen(filewindow& w, int fd, int64_t size) {
  w.fd = fd;
  w.size = size;
  w.start = 0;
  w.len = 0;
}

const uint8_t* fwfill(filewindow& w, int64_t off, int32_t n) {
  if (off < 0 || n < 0 || n > int32_t(sizeof w.buf) || off + n > w.size) return nullptr;
  int64_t want = w.size - off;
  if (want > int64_t(sizeof w.buf)) want = sizeof w.buf;
  int64_t got = 0;
  while (got < want) {
    const ssize_t r = pread(w.fd, w.buf + got, size_t(want - got), off + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break; // an error, or the file is shorter than it was
    got += r;
  }
  w.start = off;
  w.len = int32_t(got);
  if (got < n) return nullptr;
  return w.buf;
}
