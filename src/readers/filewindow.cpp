#include "readers/filewindow.h"

#include "common/sysio.h"

void fwopen(filewindow& w, int fd, int64_t size) {
  w.fd = fd;
  w.size = size;
  w.start = 0;
  w.len = 0;
}

const uint8_t* fwfill(filewindow& w, int64_t off, int32_t n) {
  if (off < 0 || n < 0 || n > WINDOWBYTES || off + n > w.size) return nullptr;
  int64_t want = w.size - off;
  if (want > WINDOWBYTES) want = WINDOWBYTES;
  // Fewer bytes than wanted: an error, or the file is shorter than it was.
  const size_t got = preadfull(w.fd, w.buf, size_t(want), off);
  w.start = off;
  w.len = int32_t(got);
  if (int64_t(got) < n) return nullptr;
  return w.buf;
}
