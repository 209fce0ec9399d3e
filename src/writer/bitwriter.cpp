#include "writer/bitwriter.h"

void startbits(bitwriter& w, bytesink sink, void* to) {
  w.sink = sink;
  w.to = to;
  w.acc = 0;
  w.pending = 0;
  w.count = 0;
}

void drainbits(bitwriter& w) {
  if (w.count > 0) w.sink(w.to, w.bytes, w.count);
  w.count = 0;
}

void flushbits(bitwriter& w) {
  w.bytes[w.count++] = uint8_t(w.acc);
  w.acc = 0;
  w.pending = 0;
  drainbits(w);
}
