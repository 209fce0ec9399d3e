// The library's reader: a KAVEL file's strings for the caller's arrays,
// from a file or from memory, with the format's one decoder and record loop
// (kavelstream.h, recordloop.h), the very ones the tool reads with.
//
// A reader owns its bit reader (a 16 KiB window on the source), its
// decoding tables and a batch of decoded points: some 53 KiB in all,
// whatever the file's size, and nothing global. Memory is read through the
// same window, copied in block by block, so the decoder never reads outside
// the caller's buffer, whatever it holds.
//
// Records are decoded in batches of up to 1024 points into the reader's own
// arrays, with the places where strings begin; the calls for strings then
// only copy runs of points out of the batch. The decoding loop has no branch
// on where a string ends, and a call for a short string costs little more
// than its copy.
//
// A string is handed out only once it is known where it ends (at the next
// string's first point, or the file's end) or the caller's arrays are full
// and it is known to go on; a damaged record found before then makes the
// call fail with the error, which every later call repeats.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/status.h"
#include "readers/kavelstream.h"
#include "readers/recordloop.h"

constexpr int32_t BATCH = 1024;
// The longest string of the short call, which copies this many points of
// each coordinate whatever the string's length: the batch's arrays have
// as many more at their end, so that the copy stays inside them.
constexpr int32_t SHORTSTRING = 8;

struct quarlen_reader {
  bitreader bits;
  decodetables tables;
  kavelheader header{};
  int64_t size = 0;             // bytes of the file or the buffer
  int fd = -1;                  // owned, for a file
  const uint8_t* mem = nullptr; // for a buffer
  // Where decoding stands.
  int32_t next = 0; // index of the next record to decode
  position at;      // the position of the last decoded record
  bool instring = false;   // the last call ended inside a string
  // The short calls take a whole string when the next one begins below
  // shortend: n when the last call ended a string, 0 when it ended inside
  // one or failed.
  int32_t shortend = 0;
  quarlen_status failed = QUARLEN_OK; // a damaged record follows the batch
  char failure[256] = "";
  // The batch: n points; first[0 .. nfirst-1] are the batch indices where
  // strings begin, first[nfirst] and first[nfirst + 1] are n. The next
  // point to hand out is first[fi] when the last call ended a string, and
  // otherwise `out`, inside a string, with first[fi] the next string's
  // first point. Only fi changes from one short call to the next.
  int32_t n = 0, out = 0, nfirst = 0, fi = 0;
  // Zero to begin with, so that a short call copies no byte that the
  // reader has not written, even past a string's end.
  int32_t lon[BATCH + SHORTSTRING]{}, lat[BATCH + SHORTSTRING]{};
  int32_t first[BATCH + 2];
};

// An empty batch.
static void emptybatch(quarlen_reader* r) {
  r->n = r->out = r->nfirst = r->fi = 0;
  r->first[0] = r->first[1] = 0;
}

// Reads the header and the tables from the source's first byte on, and
// leaves the reader before the first record.
static quarlen_status start(quarlen_reader* r, quarlen_error* err) {
  if (r->fd >= 0) {
    if (lseek(r->fd, 0, SEEK_SET) != 0) {
      const int e = errno;
      char buf[128];
      return failsystem(err, e, "cannot read the file: %s", errortext(e, buf, sizeof buf));
    }
    bitsource(r->bits, r->fd);
  } else {
    bitsource(r->bits, r->mem, size_t(r->size));
  }
  r->next = 0;
  r->at = position{};
  r->instring = false;
  r->shortend = 0;
  emptybatch(r);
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

static quarlen_status opened(quarlen_reader* r, quarlen_reader** out, quarlen_error* err) {
  const quarlen_status status = start(r, err);
  if (status != QUARLEN_OK) {
    quarlen_reader_close(r);
    return status;
  }
  *out = r;
  return QUARLEN_OK;
}

// The reader of an open descriptor, which it takes over; `name` names the
// file in messages. Anything but a regular file is refused.
static quarlen_status openedfd(quarlen_reader* r, int fd, const char* name, quarlen_reader** out, quarlen_error* err) {
  char buf[128];
  r->fd = fd;
  struct stat st;
  if (fstat(r->fd, &st) != 0) {
    const int e = errno;
    quarlen_reader_close(r);
    return failsystem(err, e, "cannot read %s: %s", name, errortext(e, buf, sizeof buf));
  }
  if (!S_ISREG(st.st_mode)) {
    quarlen_reader_close(r);
    return failsystem(err, S_ISDIR(st.st_mode) ? EISDIR : 0, "cannot read %s: not a regular file", name);
  }
  r->size = st.st_size;
  return opened(r, out, err);
}

quarlen_status quarlen_reader_open_file(const char* path, quarlen_reader** out, quarlen_error* err) {
  if (out) *out = nullptr;
  if (!path || !out) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_open_file: a NULL argument");
  quarlen_reader* r = new (std::nothrow) quarlen_reader;
  if (!r) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for a reader");
  char buf[128];
  // Opened without waiting, so that a FIFO with no writer does not hold
  // the call; anything but a regular file is then refused. A regular
  // file's reads ignore the flag.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    delete r;
    return failsystem(err, e, "cannot open %s: %s", path, errortext(e, buf, sizeof buf));
  }
  return openedfd(r, fd, path, out, err);
}

quarlen_status quarlen_reader_open_fd(int fd, quarlen_reader** out, quarlen_error* err) {
  if (out) *out = nullptr;
  if (fd < 0 || !out) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_open_fd: no descriptor or a NULL argument");
  quarlen_reader* r = new (std::nothrow) quarlen_reader;
  if (!r) {
    close(fd);
    return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for a reader");
  }
  char name[32];
  snprintf(name, sizeof name, "descriptor %d", fd);
  return openedfd(r, fd, name, out, err);
}

quarlen_status quarlen_reader_open_memory(const void* data, size_t size, quarlen_reader** out, quarlen_error* err) {
  if (out) *out = nullptr;
  if ((!data && size > 0) || !out) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_open_memory: a NULL argument");
  quarlen_reader* r = new (std::nothrow) quarlen_reader;
  if (!r) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for a reader");
  r->mem = static_cast<const uint8_t*>(data);
  r->size = int64_t(size);
  return opened(r, out, err);
}

void quarlen_reader_close(quarlen_reader* r) {
  if (!r) return;
  if (r->fd >= 0) close(r->fd);
  delete r;
}

int32_t quarlen_reader_units(const quarlen_reader* r) { return r ? r->header.units : 0; }

int64_t quarlen_reader_point_count(const quarlen_reader* r) { return r ? r->header.count : 0; }

// A reader that found its file damaged gives the same error from then on.
static quarlen_status stayfailed(quarlen_reader* r, const quarlen_error& e, quarlen_error* err) {
  r->failed = e.code;
  snprintf(r->failure, sizeof r->failure, "%s", e.message);
  return failwith(err, e.code, "%s", e.message);
}

static quarlen_status damaged(quarlen_reader* r, int32_t record, quarlen_error* err) {
  quarlen_error e = QUARLEN_ERROR_INIT;
  failwith(&e, QUARLEN_ERR_FORMAT, "damaged KAVEL file: point record %ld is cut short or matches no code",
           long(record) + 1);
  return stayfailed(r, e, err);
}

// The record loop's sink for a batch (recordloop.h): the points into the
// reader's arrays, and each string's first point into `first`, without a
// branch: every record writes its index there, and only a string's first
// moves on to the next entry. The arrays are reached through the reader,
// one register for the three.
struct tobatch {
  quarlen_reader* r;
  uint32_t nfirst = 0;
  void operator()(size_t k, int32_t x, int32_t y, uint32_t starts) {
    r->lon[k] = x;
    r->lat[k] = y;
    r->first[nfirst] = int32_t(k);
    nfirst += starts;
  }
};

// Decodes the next batch of records into the reader's arrays. A damaged
// record ends the batch before it and marks the reader failed.
static void decodebatch(quarlen_reader* r) {
  const int32_t m = std::min(BATCH, r->header.count - r->next);
  tobatch sink{r};
  const int32_t n = decoderecords(r->bits, r->tables, r->header.units, r->at, r->next == 0, m, sink);
  if (n < m) damaged(r, r->next + n, nullptr);
  r->first[sink.nfirst] = r->first[sink.nfirst + 1] = n;
  r->next += n;
  r->n = n;
  r->out = 0;
  r->nfirst = int32_t(sink.nfirst);
  r->fi = 0;
}

// True when no point is left in the batch, after decoding the next batch
// if records remain.
static bool batchempty(quarlen_reader* r) {
  if (r->out < r->n) return false;
  if (r->failed != QUARLEN_OK || r->next == r->header.count) return true;
  decodebatch(r);
  return r->n == 0;
}

// The general case of nextstring: the string run by run, across batches,
// as far as the caller's arrays have room. Kept out of line, so that the
// common call below stays short.
template <class Put>
__attribute__((noinline)) static quarlen_status runbyrun(quarlen_reader* r, Put put, size_t cap, size_t* n, int* more,
                                              quarlen_error* err) {
  size_t got = 0;
  bool instring = r->instring, goes = false;
  if (!instring) r->out = r->first[r->fi];
  r->shortend = 0;
  for (;;) {
    if (batchempty(r)) {
      // The end of the file ends a string; damage leaves its end unknown.
      if (r->failed != QUARLEN_OK) return failwith(err, r->failed, "%s", r->failure);
      break;
    }
    const int32_t at = r->out;
    const bool starts = r->first[r->fi] == at;
    if (instring && starts) break;
    if (got == cap) {
      goes = true;
      break;
    }
    // The run from here to the next string's first point (or the batch's
    // end), as far as the arrays have room.
    const int32_t end = r->first[r->fi + starts];
    const int32_t take = int32_t(std::min(size_t(end - at), cap - got));
    put(got, r->lon + at, r->lat + at, take);
    got += size_t(take);
    r->out = at + take;
    r->fi += starts;
    instring = true;
  }
  succeed(err);
  r->instring = goes;
  r->shortend = goes ? 0 : r->n;
  if (got == 0) return QUARLEN_END;
  *n = got;
  *more = goes;
  return QUARLEN_OK;
}

// Hands points to the caller's arrays through put(k, lon, lat, count),
// which copies count points of the batch to the caller's index k. A call
// for a short string (nearly all of them in files of coarse lines) is only
// the tests and the copy of its points.
template <class Put>
static inline quarlen_status nextstring(quarlen_reader* r, size_t cap, size_t* n, int* more, quarlen_error* err, Put put) {
  if (__builtin_expect(!r || !n || !more || cap == 0, 0)) {
    if (n) *n = 0;
    if (more) *more = 0;
    return failwith(err, QUARLEN_ERR_ARGUMENT, "next string: a NULL argument or no room");
  }
  // Most often the next string lies whole in the batch and fits the
  // arrays: no call ended inside it, so it begins at first[fi], and the
  // next string's first point follows it in the batch. With the batch used
  // up, first[fi + 1] is the sentinel n, and the test fails.
  const int32_t fi = r->fi, at = r->first[fi], end = r->first[fi + 1];
  if (end < r->shortend && size_t(end - at) <= cap) {
    put(0, r->lon + at, r->lat + at, end - at);
    r->fi = fi + 1;
    *n = size_t(end - at);
    *more = 0;
    return succeed(err);
  }
  *n = 0;
  *more = 0;
  return runbyrun(r, put, cap, n, more, err);
}

// The copy of a run of points to the caller's arrays.
static inline void copypoints(int32_t* lon, int32_t* lat, const int32_t* x, const int32_t* y, int32_t count) {
  if (count <= 16) {
    for (int32_t i = 0; i < count; i++) {
      lon[i] = x[i];
      lat[i] = y[i];
    }
  } else {
    memcpy(lon, x, sizeof *x * size_t(count));
    memcpy(lat, y, sizeof *y * size_t(count));
  }
}

// Every call of quarlen_reader_next_string but the shortest.
__attribute__((noinline)) static quarlen_status intstrings(quarlen_reader* r, int32_t* lon, int32_t* lat, size_t cap,
                                                size_t* n, int* more, quarlen_error* err) {
  if (!lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_next_string: a NULL array");
  return nextstring(r, cap, n, more, err, [lon, lat](size_t k, const int32_t* x, const int32_t* y, int32_t count) {
    copypoints(lon + k, lat + k, x, y, count);
  });
}

quarlen_status quarlen_reader_next_string(quarlen_reader* r, int32_t* lon, int32_t* lat, size_t cap, size_t* n, int* more,
                        quarlen_error* err) {
  // Three strings in four of coarse lines are of one point, and nearly all
  // of the rest of eight or fewer: the call for one that lies whole in the
  // batch (as in nextstring) copies eight points whatever the string's
  // length, as the caller's arrays have room for that many. A copy that
  // depended on the length would branch on it, and the branch, going one
  // way three times in four and the other way at random, cost more than
  // the whole copy. Every other call goes the general way.
  if (__builtin_expect(r && lon && lat && n && more && cap >= SHORTSTRING, 1)) {
    // Unsigned, so that no index needs widening: 0 <= at < end <= n.
    const uint32_t fi = uint32_t(r->fi), at = uint32_t(r->first[fi]), end = uint32_t(r->first[fi + 1]);
    if (__builtin_expect(end < uint32_t(r->shortend) && end - at <= uint32_t(SHORTSTRING), 1)) {
      const uint32_t count = end - at;
      // The results first, so that little is live across the copy.
      r->fi = int32_t(fi + 1);
      *n = count;
      *more = 0;
      const int32_t* const x = r->lon + at;
      const int32_t* const y = r->lat + at;
      memcpy(lon, x, SHORTSTRING * sizeof *x);
      memcpy(lat, y, SHORTSTRING * sizeof *y);
      return succeed(err);
    }
  }
  return intstrings(r, lon, lat, cap, n, more, err);
}

quarlen_status quarlen_reader_next_string_degrees(quarlen_reader* r, double* lon, double* lat, size_t cap, size_t* n, int* more,
                                quarlen_error* err) {
  if (!lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_next_string_degrees: a NULL array");
  // units * 360 is exact in a double; one division rounds it once.
  const double turn = r ? double(r->header.units) : 1;
  return nextstring(r, cap, n, more, err, [lon, lat, turn](size_t k, const int32_t* x, const int32_t* y, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
      lon[k + size_t(i)] = double(x[i]) * 360 / turn;
      lat[k + size_t(i)] = double(y[i]) * 360 / turn;
    }
  });
}

// The whole file from its start straight into the caller's arrays, as
// sink(k, x, y, starts) for point k; the strings counted. `name` is the
// calling function's, for its messages.
template <class Sink>
static quarlen_status readall(quarlen_reader* r, const char* name, size_t cap, size_t* nstrings, quarlen_error* err,
                              Sink& sink, size_t& strings) {
  if (cap < size_t(r->header.count))
    return failwith(err, QUARLEN_ERR_SPACE, "%s: room for %zu points, the file has %ld", name, cap,
                    long(r->header.count));
  r->failed = QUARLEN_OK;
  quarlen_error e = QUARLEN_ERROR_INIT;
  if (::start(r, &e) != QUARLEN_OK) return stayfailed(r, e, err);
  const int32_t count = r->header.count;
  const int32_t n = decoderecords(r->bits, r->tables, r->header.units, r->at, true, count, sink);
  if (n < count) return damaged(r, n, err);
  r->next = count;
  if (nstrings) *nstrings = strings;
  return succeed(err);
}

quarlen_status quarlen_reader_read_all(quarlen_reader* r, int32_t* lon, int32_t* lat, uint8_t* start, size_t cap, size_t* nstrings,
                     quarlen_error* err) {
  if (nstrings) *nstrings = 0;
  if (!r || !lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_read_all: a NULL argument");
  size_t strings = 0;
  auto sink = [&](size_t k, int32_t x, int32_t y, uint32_t starts) {
    lon[k] = x;
    lat[k] = y;
    if (start) start[k] = uint8_t(starts);
    strings += starts;
  };
  return readall(r, "quarlen_reader_read_all", cap, nstrings, err, sink, strings);
}

quarlen_status quarlen_reader_read_offsets(quarlen_reader* r, int32_t* lon, int32_t* lat, uint32_t* first, size_t cap,
                                           size_t* nstrings, quarlen_error* err) {
  if (nstrings) *nstrings = 0;
  if (!r || !lon || !lat || !first)
    return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_reader_read_offsets: a NULL argument");
  // Every point writes its index at the entry of the string after those
  // begun before it, and only a point that begins a string moves on to the
  // next entry: no branch. A point that continues a string is overwritten
  // by the next string's first; before point k at most k strings have
  // begun, so no entry past cap - 1 is written.
  size_t strings = 0;
  auto sink = [&](size_t k, int32_t x, int32_t y, uint32_t starts) {
    lon[k] = x;
    lat[k] = y;
    first[strings] = uint32_t(k);
    strings += starts;
  };
  return readall(r, "quarlen_reader_read_offsets", cap, nstrings, err, sink, strings);
}
