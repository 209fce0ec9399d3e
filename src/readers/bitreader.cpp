#include "readers/bitreader.h"

#include "common/sysio.h"

void bitsource(bitreader& b, int fd) {
  b.fd = fd;
  b.mem = nullptr;
  b.size = b.at = 0;
}

void bitsource(bitreader& b, const uint8_t* mem, size_t size) {
  b.fd = -1;
  b.mem = mem;
  b.size = size;
  b.at = 0;
}

size_t sourcebytes(bitreader& b, uint8_t* to, size_t n) {
  if (b.fd >= 0) return readfull(b.fd, to, n);
  const size_t left = b.size - b.at;
  if (n > left) n = left;
  if (n > 0) memcpy(to, b.mem + b.at, n);
  b.at += n;
  return n;
}

void resetbits(bitreader& b, int64_t streambits) {
  b.pos = BITSTART;
  // The first refill puts window bit 32, the block's first bit, on stream
  // bit 0.
  b.base = -BITREFILL - 32;
  b.limit = streambits;
  memset(b.buf + BITWINDOW, 0, BITPAD);
}

void refillbits(bitreader& b) {
  b.pos -= BITREFILL;
  b.base += BITREFILL;
  memcpy(b.buf, b.buf + BITBLOCK, 4);
  const size_t got = sourcebytes(b, b.buf + 4, BITBLOCK);
  if (got < size_t(BITBLOCK)) {
    memset(b.buf + 4 + got, 0, BITBLOCK - got);
    // The stream ends here: block byte got is stream byte (base + 32) / 8 + got.
    const int64_t end = b.base + 32 + int64_t(got) * 8;
    if (end < b.limit) b.limit = end;
  }
}
