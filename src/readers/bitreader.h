// The bit reader: fields of 1 to 25 bits, least significant bit first, from
// an open file through a 16384-byte block.
//
// The window is a 4-byte carry word followed by the block. When the read
// position passes the end of the block, the block's last 4 bytes move to the
// carry word, the next block is read, and the position moves back by one
// block: a field that begins in the old block and ends in the new one is
// still one 4-byte load. Callers move the position by at most 25 bits
// between reads, so it is inside the carry word's 4 bytes after a refill.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

constexpr int32_t BITBLOCK = 16384;               // bytes per refill
constexpr int32_t BITREFILL = BITBLOCK * 8;       // position that asks for a refill
constexpr int32_t BITSTART = BITREFILL + 32;      // position after resetbits

extern int bitfile;                               // the open file
// Carry word, then the block, then 4 bytes that are not part of the window:
// they let the decode loop load 8 bytes anywhere a 4-byte field may start.
// No bit beyond the window is ever used.
constexpr int32_t BITWINDOW = 4 + BITBLOCK;       // bytes of the window
constexpr int32_t BITEND = BITWINDOW * 8;         // first bit past the window
extern uint8_t bitbuf[BITWINDOW + 4];
extern int32_t bitpos;                            // read position in window bits
extern int64_t bitbase;                           // stream bit of window bit 0
extern int64_t bitlimit;                          // stream bits the file holds

// Prepares reading fd from its current position; the stream holds at most
// streambits bits (lowered when the file turns out shorter).
void resetbits(int fd, int64_t streambits);

// Moves the carry word and reads the next block; bytes that no read filled
// are zero.
void refillbits();

inline uint32_t loadle32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline uint64_t loadle64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline uint32_t peekbits(int32_t n) {
  if (bitpos >= BITREFILL) refillbits();
  return (loadle32(bitbuf + (bitpos >> 3)) >> (bitpos & 7)) & ((1u << n) - 1);
}

inline void skipbits(int32_t n) { bitpos += n; }

inline uint32_t getbits(int32_t n) {
  const uint32_t v = peekbits(n);
  bitpos += n;
  return v;
}

// Stream bits consumed so far; more than bitlimit means the reader used
// bits the file does not have.
inline int64_t bitsconsumed() { return bitbase + bitpos; }
