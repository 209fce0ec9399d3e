// The bit writer: fields appended least significant bit first, whole bytes
// handed on as they complete.
//
// Completed bytes collect in the writer's buffer, which goes to its sink
// in whole blocks of BITBYTES as they fill, and what is left at the end. So
// every write of a file but its last starts and ends on a multiple of
// BITBYTES, which lets the system keep the file's pages in large pieces:
// writes of 65520 bytes each, where the buffer went whole, took half as
// long again as writes of 65536 (the pages cached, written back and, when
// the file is later replaced, freed in small pieces). The buffer holds
// BITTAIL bytes past its block, for the fields that complete it and for
// the room a run asks for at once. Or the buffer is the caller's
// own, large enough for the whole stream, and the bytes stay where they are
// written: no sink, and no copy. A field is put with one
// 64-bit store: the accumulator (the pending bits and the new field) is
// stored as 8 bytes at the end of the buffer, and the bytes it completes are
// then counted in, with no branch on how many there are. So the buffer
// always keeps 8 bytes of room past its count.
//
// A run of fields keeps the writer's state in locals (a bitrun), for a loop
// that puts many: the compiler keeps them in registers, which the writer's
// own fields, beside the buffer that every store may touch, cannot be. A
// loop that knows how many bytes its fields can make at most asks for that
// much room once (makeroom) and then puts them with no test for room each
// (putroombits).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Where the completed bytes go: to is the sink's own state.
using bytesink = void (*)(void* to, const uint8_t* bytes, int32_t n);

constexpr int32_t BITBYTES = 65536;  // the bytes handed to the sink at a time, but the last
constexpr int32_t BITTAIL = 64;      // the writer's own buffer's bytes past a block
constexpr int32_t BITSLACK = 8;      // room kept past the count

struct bitwriter {
  uint64_t acc = 0;    // pending bits in the low positions, zeros above
  int32_t pending = 0; // 0 .. 7 between fields
  size_t count = 0;    // bytes in the buffer, at most its size - BITSLACK
  uint8_t* buffer = nullptr; // own, or the caller's
  size_t size = 0;
  bytesink sink = nullptr; // none when the buffer is the caller's
  void* to = nullptr;
  bool overflowed = false; // the caller's buffer was too small: the bytes are wrong
  uint8_t own[BITBYTES + BITTAIL];
};

struct bitrun {
  uint64_t acc;
  int32_t pending;
  uint8_t* at; // the writer's buffer at its count
};

// Empties the writer and sets where its bytes go, through its own buffer.
void startbits(bitwriter& w, bytesink sink, void* to);

// Empties the writer and has it write into the caller's size bytes at
// buffer, which must hold the whole stream and BITSLACK bytes more; after
// flushbits, count says how many the stream has.
void startbitsin(bitwriter& w, uint8_t* buffer, size_t size);

// Hands the buffered bytes to the sink; without one, they stay.
void drainbits(bitwriter& w);

// Makes room: the buffer's whole blocks go to the sink and the bytes past
// them move to its start (all of them go when no block is whole, which
// only a request for more room than BITTAIL - BITSLACK can find). Without
// a sink there is no more room to make: the writer is marked overflowed
// and starts its buffer over, so that no store lands outside it.
void handon(bitwriter& w);

inline bitrun beginbitrun(bitwriter& w) { return {w.acc, w.pending, w.buffer + w.count}; }
inline void endbitrun(bitwriter& w, const bitrun& r) {
  w.acc = r.acc;
  w.pending = r.pending;
  w.count = size_t(r.at - w.buffer);
}

// Appends the low n bits of v (0 <= n <= 56, v < 2^n): with at most 7 bits
// pending the 64-bit word holds them all, and at most 7 bytes complete.
// The buffer must have room past the count for the 8-byte store.
inline void putroombits(bitrun& r, uint64_t v, int32_t n) {
  r.acc |= v << r.pending;
  r.pending += n;
  uint64_t le = r.acc;
  if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap64(le);
  memcpy(r.at, &le, 8);
  const uint32_t whole = uint32_t(r.pending) >> 3;
  r.at += whole;
  r.acc >>= 8 * whole;
  r.pending &= 7;
}

// The whole bytes that fields can still make before the buffer must be
// handed on (negative once it must).
inline ptrdiff_t bitroom(const bitwriter& w, const bitrun& r) { return w.buffer + w.size - BITSLACK - r.at; }

// Hands the buffer on unless fields making up to `bytes` whole bytes (at
// most BITBYTES - BITSLACK) fit in it. Up to BITTAIL - BITSLACK bytes,
// that happens only with a whole block in it.
inline void makeroom(bitwriter& w, bitrun& r, int32_t bytes) {
  if (__builtin_expect(bitroom(w, r) < bytes, 0)) {
    endbitrun(w, r);
    handon(w);
    r.at = w.buffer + w.count;
  }
}

// One field, with room made after it for the next.
inline void putrunbits(bitwriter& w, bitrun& r, uint64_t v, int32_t n) {
  putroombits(r, v, n);
  makeroom(w, r, 0);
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
