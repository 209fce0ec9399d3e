// The bit writer: fields appended least significant bit first, whole bytes
// handed on as they complete.
//
// Completed bytes collect in the writer's buffer, which goes to its sink
// whenever it is nearly full, and at the end. A field is put with one
// 64-bit store: the accumulator (the pending bits and the new field) is
// stored as 8 bytes at the end of the buffer, and the bytes it completes are
// then counted in, with no branch on how many there are. So the buffer
// always keeps 8 bytes of room past its count.
//
// A run of fields keeps the writer's state in locals (a bitrun), for a loop
// that puts many: the compiler keeps them in registers, which the writer's
// own fields, beside the buffer that every store may touch, cannot be.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Where the completed bytes go: to is the sink's own state.
using bytesink = void (*)(void* to, const uint8_t* bytes, int32_t n);

constexpr int32_t BITBYTES = 65536;  // buffer bytes
constexpr int32_t BITSLACK = 8;      // room kept past the count

struct bitwriter {
  uint64_t acc = 0;    // pending bits in the low positions, zeros above
  int32_t pending = 0; // 0 .. 7 between fields
  int32_t count = 0;   // bytes in the buffer, at most BITBYTES - BITSLACK
  bytesink sink = nullptr;
  void* to = nullptr;
  uint8_t bytes[BITBYTES];
};

struct bitrun {
  uint64_t acc;
  int32_t pending;
  int32_t count;
};

// Empties the writer and sets where its bytes go.
void startbits(bitwriter& w, bytesink sink, void* to);

// Hands the buffered bytes to the sink.
void drainbits(bitwriter& w);

inline bitrun beginbitrun(const bitwriter& w) { return {w.acc, w.pending, w.count}; }
inline void endbitrun(bitwriter& w, const bitrun& r) {
  w.acc = r.acc;
  w.pending = r.pending;
  w.count = r.count;
}

// Appends the low n bits of v (0 <= n <= 56, v < 2^n): with at most 7 bits
// pending the 64-bit word holds them all, and at most 7 bytes complete.
inline void putrunbits(bitwriter& w, bitrun& r, uint64_t v, int32_t n) {
  r.acc |= v << r.pending;
  r.pending += n;
  uint64_t le = r.acc;
  if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap64(le);
  memcpy(w.bytes + r.count, &le, 8);
  const int32_t whole = r.pending >> 3;
  r.count += whole;
  r.acc >>= 8 * whole;
  r.pending &= 7;
  if (__builtin_expect(r.count > BITBYTES - BITSLACK, 0)) {
    w.count = r.count;
    drainbits(w);
    r.count = 0;
  }
}

// One field on its own, as a run of one.
inline void putbits(bitwriter& w, uint64_t v, int32_t n) {
  bitrun r = beginbitrun(w);
  putrunbits(w, r, v, n);
  endbitrun(w, r);
}

// Writes the final byte (the pending bits and zeros above them; a whole 0
// byte when none is pending) and drains the buffer.
void flushbits(bitwriter& w);
