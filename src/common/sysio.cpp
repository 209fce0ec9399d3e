#include "common/sysio.h"

#include <cerrno>
#include <unistd.h>

// Calls move(done) until n bytes are done: move transfers from byte done on
// and returns what the system call returned.
template <class F>
static size_t whole(size_t n, F move) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = move(done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break; // an error, or the end of the file
    done += size_t(r);
  }
  return done;
}

size_t readfull(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  return whole(n, [&](size_t done) { return read(fd, p + done, n - done); });
}

size_t preadfull(int fd, void* buf, size_t n, int64_t off) {
  char* p = static_cast<char*>(buf);
  return whole(n, [&](size_t done) { return pread(fd, p + done, n - done, off_t(off + int64_t(done))); });
}

size_t writefull(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  return whole(n, [&](size_t done) { return write(fd, p + done, n - done); });
}
