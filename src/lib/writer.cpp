// The library's writer: strings in, a KAVEL file out, with the format's one
// encoder (kavelencoder.h), the very one the tool writes with.
//
// Each point is coded as it is added, in the form the emission takes it (a
// packed point of 8 bytes), and its symbol counted; saving builds the code
// from the counts and writes the packed points. The tool quantises its
// stored points and codes them the same way at a scale of 1, so for the same
// points the bytes are the tool's.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/largepages.h"
#include "common/outfile.h"
#include "lib/status.h"
#include "writer/kavelencoder.h"

struct quarlen_writer {
  pointcoder coder;
  kavelencoder encoder; // its counts are those of the points added so far
  // The coded points so far: n of room for room. A string that fits in
  // `fits` (the room, or less near the file's limit of points) can be
  // added without a test of the limit.
  packedpoint* points = nullptr;
  size_t n = 0, room = 0, fits = 0;
  ~quarlen_writer() { free(points); }
};

quarlen_status quarlen_writer_new(int32_t units, quarlen_writer** out, quarlen_error* err) {
  if (out) *out = nullptr;
  if (!out) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_writer_new: a NULL argument");
  if (units < 1 || units >= MAXANGLES)
    return failwith(err, QUARLEN_ERR_ARGUMENT, "units per turn of %ld: they must be 1 to 33554431", long(units));
  quarlen_writer* w = new (std::nothrow) quarlen_writer;
  if (!w) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for a writer");
  w->coder.units = units;
  *out = w;
  return succeed(err);
}

void quarlen_writer_free(quarlen_writer* w) { delete w; }

static quarlen_status toowide(quarlen_error* err, size_t i, int32_t lon, int32_t lat) {
  return failwith(err, QUARLEN_ERR_RANGE, "point %zu (%ld, %ld) is too far from the point before it for the format", i,
                  long(lon), long(lat));
}

static quarlen_status toomany(quarlen_error* err) {
  return failwith(err, QUARLEN_ERR_RANGE,
                  "more than %d points for one file: the format's readers hold no more; nothing of this string "
                  "was added",
                  QUARLEN_MAX_POINTS);
}

// Room for n more points: the room at least doubles as it grows, so that
// adding many strings copies each point only a few times. A string may
// have more points than the file can hold before its repeated points are
// dropped, so the room is made for all of them.
[[gnu::noinline]] static quarlen_status growpoints(quarlen_writer* w, size_t n, quarlen_error* err) {
  if (n > size_t(INT32_MAX) - w->n) return toomany(err);
  const size_t room = std::max(w->n + n, 2 * w->room);
  packedpoint* grown = static_cast<packedpoint*>(realloc(w->points, room * sizeof(packedpoint)));
  if (!grown) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for %zu more points", n);
  w->points = grown;
  w->room = room;
  w->fits = std::min(room, size_t(QUARLEN_MAX_POINTS));
  largepages(grown, room * sizeof(packedpoint));
  return QUARLEN_OK;
}

// Codes a string of n points into the room made for them, the coder in
// a local; the first point with the start bit, the others without. A
// string refused (a point too far, or the file's limit of points passed)
// takes its counts back and leaves the coder as it was.
[[gnu::noinline]] static quarlen_status addstring(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n,
                                       quarlen_error* err) {
  pointcoder c = w->coder;
  packedpoint* const to = w->points + w->n;
  int32_t* const count = w->encoder.count;
  const pointcoding first = codepoint(c, lon[0], lat[0], 1, to[0]);
  if (first == TOOWIDE) return toowide(err, 0, lon[0], lat[0]);
  packedpoint* out = to;
  if (first == CODED) count[packedsymbol(*out++)]++;
  for (size_t i = 1; i < n; i++) {
    const pointcoding how = codepoint(c, lon[i], lat[i], 0, *out);
    if (__builtin_expect(how == TOOWIDE, 0)) {
      for (const packedpoint* p = to; p < out; p++) count[packedsymbol(*p)]--;
      return toowide(err, i, lon[i], lat[i]);
    }
    if (how == CODED) count[packedsymbol(*out++)]++;
  }
  if (__builtin_expect(w->n + size_t(out - to) > size_t(QUARLEN_MAX_POINTS), 0)) {
    for (const packedpoint* p = to; p < out; p++) count[packedsymbol(*p)]--;
    return toomany(err);
  }
  w->coder = c;
  w->n += size_t(out - to);
  return succeed(err);
}

// Codes a string for which there is room: a lone point of small
// differences here (three in four strings of the world at 5 100 65536),
// anything else in addstring. Such a point can only be coded or dropped,
// so that this path calls nothing (codediffs leaves out its call for wider
// differences, known not to come) and needs few registers.
static inline quarlen_status addinroom(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n, quarlen_error* err) {
  if (n > 1) return addstring(w, lon, lat, n, err);
  const pointdiff d = diffpoint(w->coder, lon[0], lat[0]);
  if (!smalldiffs(d)) return addstring(w, lon, lat, n, err);
  w->coder.prevlon = lon[0];
  w->coder.prevlat = lat[0];
  packedpoint& to = w->points[w->n];
  if (codediffs(d, 1, to) == CODED) {
    w->encoder.count[packedsymbol(to)]++;
    w->n++;
  }
  return succeed(err);
}

// A string of no points, one that needs more room, or one that may pass
// the file's limit of points (which addstring tests).
[[gnu::noinline]] static quarlen_status growandadd(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n,
                                        quarlen_error* err) {
  if (n == 0) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_writer_add: a string of no points");
  if (n > w->room - w->n) {
    const quarlen_status status = growpoints(w, n, err);
    if (status != QUARLEN_OK) return status;
  }
  return addstring(w, lon, lat, n, err);
}

// Most strings of the world outputs have a single point, so the call
// itself is kept short: whatever it hands on, it hands on as its last
// step, and the rare work (errors, more room) is out of the way.
quarlen_status quarlen_writer_add(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n, quarlen_error* err) {
  if (!w || !lon || !lat) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_writer_add: a NULL argument");
  // n - 1 wraps for n = 0, which growandadd refuses.
  if (__builtin_expect(n - 1 >= w->fits - w->n, 0)) return growandadd(w, lon, lat, n, err);
  return addinroom(w, lon, lat, n, err);
}

// Builds the code from the counts, if the format can hold it.
static quarlen_status makecode(quarlen_writer* w, quarlen_error* err) {
  buildcode(w->encoder);
  if (!codefits(w->encoder))
    return failwith(err, QUARLEN_ERR_RANGE, "the points need a code longer than the format's 25 bits");
  return QUARLEN_OK;
}

// Builds the code and writes the whole file through bits, started on where
// the bytes go.
static quarlen_status writeto(quarlen_writer* w, bitwriter& bits, quarlen_error* err) {
  const quarlen_status status = makecode(w, err);
  if (status != QUARLEN_OK) return status;
  writestream(w->encoder, bits, w->coder.units, w->points, int32_t(w->n));
  return QUARLEN_OK;
}

quarlen_status quarlen_writer_save(quarlen_writer* w, const char* path, quarlen_error* err) {
  if (!w || !path) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_writer_save: a NULL argument");
  char buf[128];
  try {
    outfile f;
    if (!outopen(f, path, false))
      return failsystem(err, f.error, "cannot write %s: %s", path, errortext(f.error, buf, sizeof buf));
    const std::unique_ptr<bitwriter> bits(new bitwriter);
    startbits(*bits, outsink, &f);
    const quarlen_status status = writeto(w, *bits, err);
    if (status != QUARLEN_OK) return status;
    if (!outcommit(f))
      return failsystem(err, f.error, "cannot write %s: %s", path, errortext(f.error, buf, sizeof buf));
  } catch (const std::bad_alloc&) {
    return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory to write %s", path);
  }
  return succeed(err);
}

quarlen_status quarlen_writer_bytes(quarlen_writer* w, void** data, size_t* size, quarlen_error* err) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!w || !data || !size) return failwith(err, QUARLEN_ERR_ARGUMENT, "quarlen_writer_bytes: a NULL argument");
  const quarlen_status status = makecode(w, err);
  if (status != QUARLEN_OK) return status;
  // The file's size is known from the counts and the code before a byte
  // is written: the stream goes straight into a block of that size (and
  // the writer's slack), never copied or moved.
  const uint64_t n = filebytes(w->encoder);
  if (n > SIZE_MAX - STREAMSLACK) return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for the file's bytes");
  const size_t room = size_t(n) + STREAMSLACK;
  uint8_t* const bytes = static_cast<uint8_t*>(malloc(room));
  bitwriter* const bits = new (std::nothrow) bitwriter;
  if (!bytes || !bits) {
    free(bytes);
    delete bits;
    return failwith(err, QUARLEN_ERR_MEMORY, "not enough memory for the file's bytes");
  }
  largepages(bytes, room);
  startbitsin(*bits, bytes, room);
  writestream(w->encoder, *bits, w->coder.units, w->points, int32_t(w->n));
  // The size and the stream agree by construction; should they ever not,
  // the bytes are not handed out.
  const bool right = !bits->overflowed && bits->count == n;
  delete bits;
  if (!right) {
    free(bytes);
    return failwith(err, QUARLEN_ERR_RANGE, "the file's bytes did not come to the size worked out for them");
  }
  *data = bytes;
  *size = size_t(n);
  return succeed(err);
}

void quarlen_free(void* p) { free(p); }
