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

bool kavelstart(int fd, int64_t size, kavelheader& h, int* stage) {
  *stage = 0;
  uint8_t header[HEADERBYTES];
  int32_t got = 0;
  while (got < HEADERBYTES) {
    const ssize_t r = read(fd, header + got, size_t(HEADERBYTES - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += int32_t(r);
  }
  if (got < HEADERBYTES) return false;
  h.units = int32_t(loadle32(header));
  h.count = int32_t(loadle32(header + 4));
  if (h.units <= 0 || h.units >= MAXANGLES) return false;

  *stage = 1;
  // Every point record takes at least one bit.
  const int64_t streambits = (size - HEADERBYTES) * 8;
  if (h.count < 0 || h.count > streambits) return false;
  resetbits(fd, streambits);
  int32_t dims[4];
  for (int32_t& d : dims) {
    d = int32_t(getbits(DIMBITS));
    if (d > MAXDIM) return false;
  }
  for (int32_t& l : hufflen) l = 0;
  for (int32_t t = 0; t < 2; t++) {
    const int32_t cols = dims[2 * t], rows = dims[2 * t + 1];
    for (int32_t r = 0; r < rows; r++)
      for (int32_t c = 0; c < cols; c++) hufflen[t * STARTSYMBOL + r * TABLEROW + c] = int32_t(getbits(LENBITS));
  }
  if (bitsconsumed() > bitlimit) return false;
  return makedecoder(hufflen, NSYMBOLS);
}

int32_t getrecord(int32_t& dlon, int32_t& dlat) {
  const int32_t s = getsymbol();
  if (s < 0) return -1;
  // Table dimensions of at most 27 keep every class within 26.
  dlon = getdiff(lonclass(s));
  dlat = getdiff(latclass(s));
  if (bitsconsumed() > bitlimit) return -1;
  return s;
}

bool readkavel(int fd, int64_t size, const char* name) {
  const int32_t start = numout;
  kavelheader h;
  int stage;
  const bool ok = kavelstart(fd, size, h, &stage);
  if (stage > 0) {
    lonunits = h.units;
    radperunit = TWOPI / h.units;
    say("File has lonunits:%f\n", double(h.units));
  }
  if (!ok) return invalid(name, start);

  // Positions run on across strings: only the file's start resets them.
  const int32_t units = h.units, half = h.units >> 1;
  int32_t x = 0, y = 0;
  pnum = 0;
  for (int32_t i = 0; i < h.count; i++) {
    int32_t dlon, dlat;
    const int32_t s = getrecord(dlon, dlat);
    if (s < 0) return invalid(name, start);
    if (s >= STARTSYMBOL && i > 0) {
      emitstring();
      pnum = 0;
    }
    x = wrapadd(x, dlon);
    if (x < -half) x = wrapadd(x, units);
    if (x >= half) x = wrapsub(x, units);
    y = wrapadd(y, dlat);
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
