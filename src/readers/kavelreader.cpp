#include "readers/kavelreader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"
#include "readers/bitreader.h"
#include "readers/decoder.h"
#include "shaping/emitstring.h"
#include "writer/huffman.h"
#include "writer/kavelformat.h"

static bool invalid(const char* name, int32_t start) {
  rollback(start);
  pnum = 0;
  say("ERROR: %s is not a valid KAVEL file\n", name);
  return false;
}

// One difference of size class c: c - 1 extra bits over 2^(c-1) when c is 2
// or more, then the sign bit when c is 1 or more.
static inline int32_t getdiff(int32_t c) {
  if (c == 0) return 0;
  uint32_t m = 1;
  if (c >= 2) m = getbits(c - 1) + (1u << (c - 1));
  return getbits(1) ? -int32_t(m) : int32_t(m);
}

bool readkavel(int fd, int64_t size, const char* name) {
  const int32_t start = numout;
  uint8_t header[HEADERBYTES];
  int32_t got = 0;
  while (got < HEADERBYTES) {
    const ssize_t r = read(fd, header + got, size_t(HEADERBYTES - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += int32_t(r);
  }
  if (got < HEADERBYTES) return invalid(name, start);
  const int32_t units = int32_t(loadle32(header));
  const int32_t count = int32_t(loadle32(header + 4));
  if (units <= 0 || units >= MAXANGLES) return invalid(name, start);

  lonunits = units;
  radperunit = TWOPI / units;
  say("File has lonunits:%f\n", double(units));
  const int32_t half = units >> 1;

  // Every point record takes at least one bit.
  const int64_t streambits = (size - HEADERBYTES) * 8;
  if (count < 0 || count > streambits) return invalid(name, start);

  resetbits(fd, streambits);
  int32_t dims[4];
  for (int32_t& d : dims) {
    d = int32_t(getbits(DIMBITS));
    if (d > MAXDIM) return invalid(name, start);
  }
  for (int32_t& l : hufflen) l = 0;
  for (int32_t t = 0; t < 2; t++) {
    const int32_t cols = dims[2 * t], rows = dims[2 * t + 1];
    for (int32_t r = 0; r < rows; r++)
      for (int32_t c = 0; c < cols; c++) hufflen[t * STARTSYMBOL + r * TABLEROW + c] = int32_t(getbits(LENBITS));
  }
  if (bitsconsumed() > bitlimit) return invalid(name, start);
  if (!makedecoder(hufflen, NSYMBOLS)) return invalid(name, start);

  // Positions run on across strings: only the file's start resets them.
  int32_t x = 0, y = 0;
  pnum = 0;
  for (int32_t i = 0; i < count; i++) {
    const int32_t s = getsymbol();
    if (s < 0) return invalid(name, start);
    if (s >= STARTSYMBOL && i > 0) {
      emitstring();
      pnum = 0;
    }
    x = wrapadd(x, getdiff(lonclass(s)));
    if (x < -half) x = wrapadd(x, units);
    if (x >= half) x = wrapsub(x, units);
    y = wrapadd(y, getdiff(latclass(s)));
    if (bitsconsumed() > bitlimit) return invalid(name, start);
    addpoint(x, y);
  }
  emitstring();
  pnum = 0;
  return true;
}

bool loadkavel(const char* name) {
  say("Loading KAVEL file: %s\n", name);
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    say("Can't load %s\n", name);
    endrun(EXIT_FAILED);
  }
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } c{fd};
  return readkavel(fd, st.st_size, name);
}
