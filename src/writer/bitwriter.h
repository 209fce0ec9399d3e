// The bit writer: fields appended least significant bit first, whole bytes
// handed on as they complete.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// A run of fields with the writer's state in locals, for the emission pass.
// Every field ends with the accumulator stored as 8 bytes at the end of the
// buffer, of which the complete ones are then counted in: no branch on how
// many bytes a field completes. The bytes are exactly those that putbits
// would write; endbitrun hands the state back to the writer, so putbits and
// flushbits go on from there.
struct bitrun {
  uint64_t acc;    // pending bits in the low positions, zeros above
  int32_t pending; // 0 .. 7 between fields, as in the writer
  int32_t count;   // bytes in bitbytes
};

// Room the run needs past its count for the 8-byte store.
constexpr int32_t BITRUNSLACK = 8;

bitrun beginbitrun();
void endbitrun(bitrun r);

// Appends the low n bits of v (0 <= n <= 56, v < 2^n): with at most 7 bits
// pending the 64-bit word holds them all, and at most 7 bytes complete.
inline void putrunbits(bitrun& r, uint64_t v, int32_t n) {
  r.acc |= v << r.pending;
  r.pending += n;
  uint64_t le = r.acc;
  if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap64(le);
  memcpy(bitbytes + r.count, &le, 8);
  const int32_t whole = r.pending >> 3;
  r.count += whole;
  r.acc >>= 8 * whole;
  r.pending &= 7;
  if (r.count > int32_t(sizeof bitbytes) - BITRUNSLACK) {
    bitbytecount = r.count;
    drainbits();
    r.count = 0;
  }
}
