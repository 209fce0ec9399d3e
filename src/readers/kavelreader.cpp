// The KAVEL reader of the tool: decodes a file's records with the format's
// one decoder and record loop (kavelstream.h, recordloop.h) and hands its
// strings on to the line shaping, or stores them directly when there is
// nothing to shape.
//
// The tool reads one file at a time, so it keeps one bit reader and one set
// of decoding tables for the whole run. A file found damaged part way is
// taken back whole: whatever of it had reached the store is rolled back, and
// the run goes on with the next file.
#include "readers/kavelreader.h"

#include "common/messages.h"
#include "common/stores.h"
#include "readers/foreignform.h"
#include "readers/inputfile.h"
#include "readers/kavelstream.h"
#include "readers/recordloop.h"
#include "shaping/emitstring.h"
#include "writer/kavelformat.h"

static bitreader kavelbits;
static decodetables kaveltables;

// A file given in another form says which program reads it.
static bool invalid(int fd, const char* name, int32_t start) {
  return turndown(name, start, ("is not a valid KAVEL file" + importhint(fd, name)).c_str());
}

// Where the strings of a file go, as the record loop's sinks
// (recordloop.h). Positions run on across strings: only the file's start
// resets them.
//
// Normally each string goes through the working polyline to emitstring: a
// string's first point hands over the points gathered before it.
struct toemit {
  int32_t n = 0; // points of the string in the polyline
  void operator()(size_t, int32_t x, int32_t y, uint32_t starts) {
    if (starts && n > 0) {
      pnum = n;
      emitstring();
      n = 0;
    }
    addpoint(n, x, y);
  }
};

// When there is nothing to simplify or insert and the store has room for
// the whole file, the points go straight into ll instead, as the very
// records emitstring would store: the start bit on each string's first
// record, and a string longer than the polyline in pieces, each next piece
// starting with a copy of the last point of the one before.
struct tostore {
  int32_t n = 0; // points of the string (or piece) so far
  void operator()(size_t, int32_t x, int32_t y, uint32_t starts) {
    if (n == MAXPOLY && !starts) {
      if (onpiece) onpiece(numout);
      ll[numout] = ll[numout - 1];
      setstartbit(numout);
      numout++;
      n = 1;
    }
    if (starts) setstartbit(numout);
    n = starts ? 1 : n + 1;
    ll[numout++] = {x, y};
  }
};

bool readkavel(int fd, int64_t size, const char* name) {
  const int32_t start = numout;
  kavelheader h;
  bitsource(kavelbits, fd);
  const kavelstage stage = kavelstart(kavelbits, kaveltables, size, h);
  if (stage != BADHEADER) {
    lonunits = h.units;
    radperunit = TWOPI / h.units;
    say("File has lonunits:%f\n", double(h.units));
  }
  if (stage != STARTED) return invalid(fd, name, start);

  const bool plain = !(tolerance > 0) && !(maxdist2 > 0) && int64_t(numout) + h.count + h.count / (MAXPOLY - 1) + 1 <= LLMAX;
  position at;
  bool ok;
  if (plain) {
    tostore sink;
    ok = decoderecords(kavelbits, kaveltables, h.units, at, true, h.count, sink) == h.count;
  } else {
    toemit sink;
    ok = decoderecords(kavelbits, kaveltables, h.units, at, true, h.count, sink) == h.count;
    if (ok) {
      pnum = sink.n;
      emitstring();
    }
    pnum = 0;
  }
  return ok || invalid(fd, name, start);
}

bool loadkavel(const char* name) {
  say("Loading KAVEL file: %s\n", name);
  return readinput(name, readkavel);
}
