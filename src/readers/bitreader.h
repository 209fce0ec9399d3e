// The bit reader: fields least significant bit first, from an open file or
// from bytes in memory, through a window of fixed size.
//
// The window is a 4-byte carry word followed by a block of 16384 bytes.
// When a read begins at or past BITREFILL (the block's last 4 bytes), the
// block's last 4 bytes move to the carry word, the next block is read into
// the block, and the position moves back by one block: the position names
// the same stream bit as before, and a field that begins in the old block
// and ends in the new one is still one load.
//
// The invariant that makes this work: whenever a refill is due, the position
// is at most BITEND (the first bit past the window), so after the refill it
// lies within the carry word or exactly on the new block's first bit. It
// holds because every read either starts below BITREFILL after its refill
// step and takes a field of at most 25 bits from a 4-byte load (its shift is
// at most 7, and 7 + 25 = 32), ending below BITREFILL + 25; or it is one of
// the record decoder's 8-byte loads (records.h), taken only at positions
// from which the whole record ends by BITEND (it also loads at the position
// after such a record, up to BITEND, into the padding, without taking those
// bits). resetbits puts the position on BITEND itself.
//
// The reader holds its window and its source; nothing is shared between
// readers, so readers in different threads never meet.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int32_t BITBLOCK = 16384;         // bytes per refill
constexpr int32_t BITREFILL = BITBLOCK * 8; // a read from here on refills first
constexpr int32_t BITWINDOW = 4 + BITBLOCK; // bytes of the window
constexpr int32_t BITEND = BITWINDOW * 8;   // first bit past the window
constexpr int32_t BITSTART = BITEND;        // position after resetbits
constexpr int32_t BITPAD = 8;               // bytes after the window, for loads at BITEND

struct bitreader {
  int32_t pos = BITSTART; // read position in window bits
  int64_t base = 0;       // stream bit of window bit 0
  int64_t limit = 0;      // stream bits the source holds
  // The source: a file read from its current offset on, or size bytes at
  // mem read from offset at on.
  int fd = -1;
  const uint8_t* mem = nullptr;
  size_t size = 0, at = 0;
  // The window, then BITPAD bytes (zeros) that an 8-byte load at a
  // position up to BITEND may touch; no bit of them is ever taken.
  uint8_t buf[BITWINDOW + BITPAD];
};

// Sets the source: an open file, read from its current position, or size
// bytes in memory, read from their first.
void bitsource(bitreader& b, int fd);
void bitsource(bitreader& b, const uint8_t* mem, size_t size);

// Reads up to n bytes from the source's current position on, before the
// bit stream begins (a header). Returns the number of bytes read.
size_t sourcebytes(bitreader& b, uint8_t* to, size_t n);

// Prepares reading the bit stream from the source's current position; the
// stream holds at most streambits bits (lowered when the source turns out
// shorter).
void resetbits(bitreader& b, int64_t streambits);

// Moves the carry word and reads the next block; block bytes that no read
// filled are zero.
void refillbits(bitreader& b);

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

// The refill step for a read at pos: the position to read at.
inline int32_t refilled(bitreader& b, int32_t pos) {
  if (pos >= BITREFILL) {
    b.pos = pos;
    refillbits(b);
    pos = b.pos;
  }
  return pos;
}

// The field of n bits (1 <= n <= 25) at window position pos, which is below
// BITREFILL: its 4-byte load lies inside the window.
inline uint32_t fieldat(const bitreader& b, int32_t pos, int32_t n) {
  return (loadle32(b.buf + (pos >> 3)) >> (pos & 7)) & ((1u << n) - 1);
}

inline uint32_t peekbits(bitreader& b, int32_t n) {
  b.pos = refilled(b, b.pos);
  return fieldat(b, b.pos, n);
}

inline void skipbits(bitreader& b, int32_t n) { b.pos += n; }

inline uint32_t getbits(bitreader& b, int32_t n) {
  const uint32_t v = peekbits(b, n);
  b.pos += n;
  return v;
}

// Stream bits consumed up to window position pos; more than limit means the
// reader used bits that the source does not have.
inline int64_t bitsconsumed(const bitreader& b, int32_t pos) { return b.base + pos; }
inline int64_t bitsconsumed(const bitreader& b) { return b.base + b.pos; }
