// The KAVEL reader of the tool: decodes a file's records with the format's
// one decoder (kavelstream.h, records.h) and hands its strings on to the
// line shaping, or stores them directly when there is nothing to shape.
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
#include "readers/records.h"
#include "shaping/emitstring.h"
#include "writer/kavelformat.h"

static bitreader kavelbits;
static decodetables kaveltables;

// A file given in another form says which program reads it.
static bool invalid(int fd, const char* name, int32_t start) {
  return turndown(name, start, ("is not a valid KAVEL file" + importhint(fd, name)).c_str());
}

// Decodes every point record into strings. Positions run on across
// strings: only the file's start resets them. The read position stays in a
// local.
//
// Normally each string goes through the working polyline to emitstring.
// When there is nothing to simplify or insert and the store has room for
// the whole file, the points go straight into ll instead, as the very
// records emitstring would store: the start bit on each string's first
// record, and a string longer than the polyline in pieces, each next piece
// starting with a copy of the last point of the one before.
template <bool plain>
static bool decodepoints(bitreader& b, const decodetables& t, const kavelheader& h) {
  position at;
  int32_t pos = b.pos;
  heldbits held;
  int32_t n = 0; // points of the string (or piece) so far
  for (int32_t i = 0; i < h.count; i++) {
    const pointrecord r = recordat(b, t, pos, held);
    const int32_t s = r.symbol;
    // Every record is checked against the bits the file holds.
    if (s < 0 || bitsconsumed(b, pos) > b.limit) return false;
    const bool starts = s >= STARTSYMBOL && i > 0;
    stepposition(at, r.dlon, r.dlat, h.units);
    if constexpr (plain) {
      if (n == MAXPOLY && !starts) {
        if (onpiece) onpiece(numout);
        ll[numout] = ll[numout - 1];
        setstartbit(numout);
        numout++;
        n = 1;
      }
      const bool first = starts || i == 0;
      if (first) setstartbit(numout);
      n = first ? 1 : n + 1;
      ll[numout++] = {at.x, at.y};
    } else {
      if (starts) {
        pnum = n;
        emitstring();
        n = 0;
      }
      addpoint(n, at.x, at.y);
    }
  }
  if constexpr (!plain) {
    pnum = n;
    emitstring();
    pnum = 0;
  }
  return true;
}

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
  const bool ok = plain ? decodepoints<true>(kavelbits, kaveltables, h) : decodepoints<false>(kavelbits, kaveltables, h);
  return ok || invalid(fd, name, start);
}

bool loadkavel(const char* name) {
  say("Loading KAVEL file: %s\n", name);
  return readinput(name, readkavel);
}
