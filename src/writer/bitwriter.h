// The bit writer: fields appended least significant bit first, whole bytes
// handed on as they complete.
#pragma once

#include <cstdint>

// Completed bytes collect in a fixed buffer that is handed to the sink
// whenever it fills, and at the end.
using bytesink = void (*)(const uint8_t* bytes, int32_t n);

extern uint32_t bitacc;    // pending bits in the low positions, zeros above
extern int32_t bitpending; // 0 .. 7 between fields
extern uint8_t bitbytes[65536];
extern int32_t bitbytecount;

// Empties the writer and sets where its bytes go.
void startbits(bytesink sink);

// Hands the buffered bytes to the sink.
void drainbits();

inline void putbyte(uint8_t b) {
  bitbytes[bitbytecount++] = b;
  if (bitbytecount == int32_t(sizeof bitbytes)) drainbits();
}

// Appends the low n bits of v (1 <= n <= 25, v < 2^n). At most 7 bits are
// pending, so the accumulator never holds more than 32.
inline void putbits(uint32_t v, int32_t n) {
  bitacc |= v << bitpending;
  bitpending += n;
  while (bitpending >= 8) {
    putbyte(uint8_t(bitacc));
    bitacc >>= 8;
    bitpending -= 8;
  }
}

// Writes the final byte (the pending bits and zeros above them; a whole 0
// byte when none is pending) and drains the buffer.
void flushbits();
