// The library's reader: a KAVEL file's strings for the caller's arrays,
// from a file or from memory, with the format's one decoder (kavelstream.h,
// records.h), the very one the tool reads with.
//
// A reader owns its bit reader (a 16 KiB window on the source) and its
// decoding tables, some 41 KiB in all whatever the file's size; nothing is
// global. Memory is read through the same window, copied in block by block,
// so the decoder never reads outside the caller's buffer, whatever it holds.
//
// Strings come out piece by piece when the caller's arrays are short. To
// tell whether a string goes on after a full array, the record after it is
// decoded and kept back for the next call (the reader's one-point lookahead);
// the same lookahead holds the first point of the next string once a string
// has ended.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/status.h"
#include "readers/kavelstream.h"
#include "readers/records.h"

struct quarlen_reader {
  bitreader bits;
  decodetables tables;
  kavelheader header{};
  int64_t size = 0;             // bytes of the file or the buffer
  int fd = -1;                  // owned, for a file
  const uint8_t* mem = nullptr; // for a buffer
  // Where decoding stands.
  int32_t next = 0;     // index of the next record to decode
  position at;          // the position of the last decoded record
  bool held = false;    // a decoded point is held back, at `at`
  bool heldstart = false; // ... and it begins a string
  bool instring = false;  // the last call ended inside a string
  int failed = QUARLEN_OK; // a damaged file stays failed
  char failure[256] = "";
};

// Reads the header and the tables from the source's first byte on, and
// leaves the reader before the first record.
static int start(quarlen_reader* r, quarlen_error* err) {
  if (r->fd >= 0) {
    if (lseek(r->fd, 0, SEEK_SET) != 0) {
      char buf[128];
      return failwith(err, QUARLEN_ERR_IO, "cannot read the file: %s", errortext(errno, buf, sizeof buf));
    }
    bitsource(r->bits, r->fd);
  } else {
    bitsource(r->bits, r->mem, size_t(r->size));
  }
  r->next = 0;
  r->at = position{};
  r->held = r->heldstart = r->instring = false;
  switch (kavelstart(r->bits, r->tables, r->size, r->header)) {
  case BADHEADER:
    return failwith(err, QUARLEN_ERR_FORMAT, "not a KAVEL file: the header is short or its units are out of range");
  case BADTABLES:
    return failwith(err, QUARLEN_ERR_FORMAT, "not a valid KAVEL file: its point count or code tables are damaged");
  case STARTED:
    break;
  }
  return succeed(err);
}

static int opened(quarlen_reader* r, quarlen_reader** out, quarlen_error* err) {
  const int status = start(r, err);
  if (status != QUARLEN_OK) {
    quarlen_close(r);
    return status;
  }
  *out = r;
  return QUARLEN_OK;
}

int quarlen_open_file(const char* path, quarlen_reader** out, quarlen_error* err) {
  if (out) *out = nullptr;
  if (!path || !out) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_open_file: a NULL argument");
  quarlen_reader* r = new (std::nothrow) quarlen_reader;
  if (!r) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for a reader");
  char buf[128];
  r->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (r->fd < 0) {
    const int e = errno;
    delete r;
    return failwith(err, QUARLEN_ERR_IO, "cannot open %s: %s", path, errortext(e, buf, sizeof buf));
  }
  struct stat st;
  if (fstat(r->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    quarlen_close(r);
    return failwith(err, QUARLEN_ERR_IO, "cannot read %s: not a regular file", path);
  }
  r->size = st.st_size;
  return opened(r, out, err);
}

int quarlen_open_memory(const void* data, size_t size, quarlen_reader** out, quarlen_error* err) {
  if (out) *out = nullptr;
  if ((!data && size > 0) || !out) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_open_memory: a NULL argument");
  quarlen_reader* r = new (std::nothrow) quarlen_reader;
  if (!r) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for a reader");
  r->mem = static_cast<const uint8_t*>(data);
  r->size = int64_t(size);
  return opened(r, out, err);
}

void quarlen_close(quarlen_reader* r) {
  if (!r) return;
  if (r->fd >= 0) close(r->fd);
  delete r;
}

int32_t quarlen_units(const quarlen_reader* r) { return r ? r->header.units : 0; }

int64_t quarlen_point_count(const quarlen_reader* r) { return r ? r->header.count : 0; }

// A reader that found its file damaged gives the same error from then on.
static int stayfailed(quarlen_reader* r, const quarlen_error& e, quarlen_error* err) {
  r->failed = e.code;
  snprintf(r->failure, sizeof r->failure, "%s", e.message);
  return failwith(err, e.code, "%s", e.message);
}

static int damaged(quarlen_reader* r, int32_t record, quarlen_error* err) {
  quarlen_error e;
  failwith(&e, QUARLEN_ERR_FORMAT, "damaged KAVEL file: point record %ld is cut short or matches no code",
           long(record) + 1);
  return stayfailed(r, e, err);
}

// Hands points to the caller's arrays through put(i, x, y).
//
// The loop keeps the read position, the position and the count in locals;
// the reader's fields are brought up to date when it returns.
template <class Put>
static int nextstring(quarlen_reader* r, size_t cap, size_t* n, int* more, quarlen_error* err, Put put) {
  if (n) *n = 0;
  if (more) *more = 0;
  if (!r || !n || !more || cap == 0) return failwith(err, QUARLEN_ERR_ARGUMENT, "next string: a NULL argument or no room");
  if (r->failed != QUARLEN_OK) return failwith(err, r->failed, "%s", r->failure);

  bitreader& b = r->bits;
  const decodetables& t = r->tables;
  const int32_t units = r->header.units, count = r->header.count;
  size_t got = 0;
  bool instring = r->instring;
  if (r->held) {
    // The held point comes first; it begins a string unless a string is
    // under way.
    put(got++, r->at.x, r->at.y);
    r->held = false;
    instring = true;
  }
  int32_t pos = b.pos, i = r->next;
  position at = r->at;
  bool hold = false, holdstart = false;
  while (i < count) {
    const pointrecord rec = recordat(b, t, pos);
    if (rec.symbol < 0 || bitsconsumed(b, pos) > b.limit) return damaged(r, i, err);
    i++;
    stepposition(at, rec.dlon, rec.dlat, units);
    // The file's first record begins a string whatever its bit says.
    const bool starts = rec.symbol >= STARTSYMBOL || i == 1;
    if ((starts && instring) || got == cap) {
      hold = true;
      holdstart = starts;
      break;
    }
    put(got++, at.x, at.y);
    instring = true;
  }
  b.pos = pos;
  r->next = i;
  r->at = at;
  r->held = hold;
  r->heldstart = holdstart;
  succeed(err);
  if (got == 0) return QUARLEN_END;
  *n = got;
  *more = hold && !holdstart;
  r->instring = *more != 0;
  return QUARLEN_OK;
}

int quarlen_next_string(quarlen_reader* r, int32_t* lon, int32_t* lat, size_t cap, size_t* n, int* more,
                        quarlen_error* err) {
  if (!lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_next_string: a NULL array");
  return nextstring(r, cap, n, more, err, [lon, lat](size_t k, int32_t x, int32_t y) {
    lon[k] = x;
    lat[k] = y;
  });
}

int quarlen_next_string_degrees(quarlen_reader* r, double* lon, double* lat, size_t cap, size_t* n, int* more,
                                quarlen_error* err) {
  if (!lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_next_string_degrees: a NULL array");
  // units * 360 is exact in a double; one division rounds it once.
  const double turn = r ? double(r->header.units) : 1;
  return nextstring(r, cap, n, more, err, [lon, lat, turn](size_t k, int32_t x, int32_t y) {
    lon[k] = double(x) * 360 / turn;
    lat[k] = double(y) * 360 / turn;
  });
}

int quarlen_read_all(quarlen_reader* r, int32_t* lon, int32_t* lat, uint8_t* start, size_t cap, size_t* nstrings,
                     quarlen_error* err) {
  if (nstrings) *nstrings = 0;
  if (!r || !lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_read_all: a NULL argument");
  if (cap < size_t(r->header.count))
    return failwith(err, QUARLEN_ERR_SPACE, "quarlen_read_all: room for %zu points, the file has %ld", cap,
                    long(r->header.count));
  r->failed = QUARLEN_OK;
  quarlen_error e;
  if (::start(r, &e) != QUARLEN_OK) return stayfailed(r, e, err);
  bitreader& b = r->bits;
  const decodetables& t = r->tables;
  const int32_t units = r->header.units, count = r->header.count;
  int32_t pos = b.pos;
  position at;
  size_t strings = 0;
  for (int32_t i = 0; i < count; i++) {
    const pointrecord rec = recordat(b, t, pos);
    if (rec.symbol < 0 || bitsconsumed(b, pos) > b.limit) return damaged(r, i, err);
    stepposition(at, rec.dlon, rec.dlat, units);
    lon[i] = at.x;
    lat[i] = at.y;
    const bool starts = rec.symbol >= STARTSYMBOL || i == 0;
    if (start) start[i] = starts;
    strings += starts;
  }
  b.pos = pos;
  r->next = count;
  r->at = at;
  if (nstrings) *nstrings = strings;
  return succeed(err);
}
