/*
 * Starts the bit writer and empties its buffer, the slower steps that the inline put functions
 * call on when room runs out or the stream ends.
 */
#include "writer/bitwriter.h"

#include <cstring>

static void start(bitwriter& w, uint8_t* buffer, size_t size, bytesink sink, void* to) {
  w.acc = 0;
  w.pending = 0;
  w.count = 0;
  w.buffer = buffer;
  w.size = size;
  w.sink = sink;
  w.to = to;
  w.overflowed = false;
}

void startbits(bitwriter& w, bytesink sink, void* to) { start(w, w.own, sizeof w.own, sink, to); }

void startbitsin(bitwriter& w, uint8_t* buffer, size_t size) { start(w, buffer, size, nullptr, nullptr); }

void drainbits(bitwriter& w) {
  if (!w.sink) return;
  if (w.count > 0) w.sink(w.to, w.buffer, int32_t(w.count));
  w.count = 0;
}

void handon(bitwriter& w) {
  if (w.sink) {
    // With 65590 bytes held, 65536 go to the sink and 54 move to the front.
    const size_t whole = w.count / BITBYTES * BITBYTES;
    if (whole == 0) {
      drainbits(w);
      return;
    }
    w.sink(w.to, w.buffer, int32_t(whole));
    memmove(w.buffer, w.buffer + whole, w.count - whole);
    w.count -= whole;
  } else {
    w.overflowed = true;
    w.count = 0;
  }
}

void flushbits(bitwriter& w) {
  // Fewer than 8 bits are pending between fields, so one byte takes them, and the slack past count
  // has room.
  w.buffer[w.count++] = uint8_t(w.acc);
  w.acc = 0;
  w.pending = 0;
  drainbits(w);
}
