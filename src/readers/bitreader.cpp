#include "readers/bitreader.h"

#include <cerrno>
#include <unistd.h>

int bitfile = -1;
uint8_t bitbuf[BITWINDOW + 4];
int32_t bitpos = BITSTART;
int64_t bitbase = 0;
int64_t bitlimit = 0;

void resetbits(int fd, int64_t streambits) {
  bitfile = fd;
  bitpos = BITSTART;
  // The first refill puts window bit 32, the block's first bit, on stream
  // bit 0.
  bitbase = -BITREFILL - 32;
  bitlimit = streambits;
}

void refillbits() {
  bitpos -= BITREFILL;
  bitbase += BITREFILL;
  memcpy(bitbuf, bitbuf + BITBLOCK, 4);
  int32_t got = 0;
  while (got < BITBLOCK) {
    const ssize_t r = read(bitfile, bitbuf + 4 + got, size_t(BITBLOCK - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += int32_t(r);
  }
  if (got < BITBLOCK) {
    memset(bitbuf + 4 + got, 0, size_t(BITBLOCK - got));
    // The stream ends here: block byte got is stream byte (bitbase + 32) / 8 + got.
    const int64_t end = bitbase + 32 + int64_t(got) * 8;
    if (end < bitlimit) bitlimit = end;
  }
}
