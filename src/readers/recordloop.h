// The record loop: every reader of KAVEL point records, the tool's and the
// library's, decodes them here, and only says what becomes of each point.
//
// What a record means is decided in this one place: it is damaged when its
// bits match no code or run past the bits the source holds, and decoding
// stops before it; its differences step the position, which runs on across
// strings (the longitude brought back into half a turn); and it begins a
// string when its symbol has the start bit, or when it is the file's first
// record, whatever its bit says. The caller's sink gets each good record's
// point and whether it begins a string, and decides what that means for
// it: a string handed on, a start bit set, a string start noted.
//
// The loop is a template over the sink and always inlined, so that each
// reader gets a loop of its own with the sink's work in its body, and the
// read position, the held bits and the position stay in registers as in a
// loop written out by hand. The record itself is records.h's recordat.
//
// Loop state, and what holds of it before each record:
//   pos   window position of the record's first bit; at most BITEND, and
//         recordat's refill step brings it below BITREFILL where it reads
//         field by field. b.base + pos is the stream bits consumed by the
//         records decoded so far, never more than b.limit.
//   held  what recordat kept from the record before: its 8-byte load at pos
//         and the lookup entry of the record at pos, or NOCODE to look it
//         up afresh (at the start of every call).
//   at    the position of the last decoded record; (0, 0) before the
//         file's first.
//   k     records decoded and handed to the sink in this call, the sink's
//         index of the next one; the call's records are 0 .. m - 1.
//
// The fast path leaves out the test of each record's end against the
// source. No record is longer than WIDESTRECORD = 25 + 26 + 26 = 77 bits
// (a code of 25 bits, two differences of class 26), so with
//   slack = b.limit - (b.base + pos)
// the next floor(slack / 77) records all end within the source whatever
// they hold: they are decoded as one run, with only the test for bits that
// match no code, and the end is tested once after the run. Since each
// record takes far fewer bits than 77, slack is still large after a run,
// and the next run is planned from it afresh; once fewer than MINRUN
// records (and fewer than are left) fit, the rest are decoded with the test
// on each. The run's end test fails only if the source itself turned out
// shorter while it was read (a file cut short meanwhile, whose refill came
// up short and lowered b.limit): the run is then damaged from its first
// record, and the records before it, tested at their own run's end, were
// read from bytes the source did hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "readers/bitreader.h"
#include "readers/decoder.h"
#include "readers/kavelstream.h"
#include "readers/records.h"
#include "writer/kavelformat.h"

// Below this many records that surely fit, a run is not worth its planning.
constexpr int32_t MINRUN = 32;

// One record: decoded, tested, stepped and handed to the sink as
// sink(k, x, y, starts), starts 1 when it begins a string and 0 when it
// continues one. False, with nothing handed over, when it is damaged.
// `checked` tests its end against the source; `filefirst` is the file's
// first record, which begins a string whatever its start bit says.
template <bool checked, bool filefirst, class Sink>
[[gnu::always_inline]] inline bool looprecord(bitreader& b, const decodetables& t, int32_t units, int32_t& pos,
                                              heldbits& held, position& at, size_t k, Sink& sink) {
  const pointrecord rec = recordat(b, t, pos, held);
  if (__builtin_expect(rec.symbol < 0 || (checked && bitsconsumed(b, pos) > b.limit), 0)) return false;
  stepposition(at, rec.dlon, rec.dlat, units);
  static_assert(STARTSYMBOL == 1 << 10 && NSYMBOLS == 2 * STARTSYMBOL, "the start bit is a symbol's top bit");
  sink(k, at.x, at.y, filefirst ? 1u : uint32_t(rec.symbol) >> 10);
  return true;
}

// Decodes the next m records at the bit reader's position into the sink,
// from position `start`, which it brings up to the last record handed over;
// fromstart says that the first of them is the file's first record.
// Returns the number of good records: m, or fewer when the record after
// them is damaged (the sink may then have been given points of records
// from the returned one on, which the caller must not keep).
template <class Sink>
[[gnu::always_inline]] inline int32_t decoderecords(bitreader& b, const decodetables& t, int32_t units,
                                                    position& start, bool fromstart, int32_t m, Sink& sink) {
  int32_t pos = b.pos;
  heldbits held;
  position at = start;
  // Counted in size_t, so that the sinks index their arrays with k itself:
  // one register for the count and the index, none widened.
  const size_t count = size_t(std::max(m, 0));
  size_t k = 0;
  bool good = true;
  if (fromstart && count > 0) {
    good = looprecord<true, true>(b, t, units, pos, held, at, 0, sink);
    k = good;
  }
  while (good && k < count) {
    const int64_t safe = (b.limit - bitsconsumed(b, pos)) / WIDESTRECORD;
    const size_t left = count - k;
    if (safe < int64_t(left) && safe < MINRUN) {
      while (k < count && looprecord<true, false>(b, t, units, pos, held, at, k, sink)) k++;
      break;
    }
    const size_t from = k, end = k + size_t(std::min(int64_t(left), safe));
    while (k < end && looprecord<false, false>(b, t, units, pos, held, at, k, sink)) k++;
    if (__builtin_expect(bitsconsumed(b, pos) > b.limit, 0)) k = from;
    good = k == end;
  }
  b.pos = pos;
  start = at;
  return int32_t(k);
}
