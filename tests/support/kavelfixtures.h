// KAVEL files and code cases that several test folders share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/cbdwriter.h"

using bytes = std::vector<uint8_t>;
using strings = std::vector<std::vector<pt>>;

// The smallest file with something in it: olonunits 16384 and two points,
// (100, 50) beginning a string and (103, 50); 50 bytes.
bytes twopointfile();

// A bit writer's byte sink that appends to the bytes at to.
void tobytes(void* to, const uint8_t* b, int32_t n);

// Bits given as text, first bit first, as a stream with its final byte.
bytes bitstream(const std::string& bits);

// A file put together field by field: header, dimensions, the two tables'
// code lengths, then record bits given as text, first bit first.
bytes kavelfile(int32_t units, int32_t count, const std::vector<int>& dims, const std::vector<int>& lengths,
                const std::string& records);

// Random strings with differences of every size class, longitudes kept
// within half a turn and no point equal to the one before.
strings everyclass(uint32_t seed, int32_t units, int nstrings = 30);

// 300 copies of good with one bit flipped at byte `from` or later, then 300
// files of random bytes (up to 200), half with plausible angle units.
std::vector<bytes> damagedfiles(const bytes& good, uint32_t seed, size_t from);

// Code lengths by symbol and the code order the exchange ordering gives
// them; symbols of equal length are in general not in ascending order.
struct codeordercase {
  std::vector<int32_t> lengths;
  std::vector<int16_t> order;
};
extern const std::vector<codeordercase> codeordercases;

// Counts of 1, 1, 2, 3, 5, ... for `symbols` symbols: a Huffman tree as deep
// as there are symbols less one. Element k is symbol k's count.
std::vector<int32_t> fibonacci(int symbols);

// One string whose symbols have those frequencies, which makes a code as
// long as there are symbols less one: symbol s has longitude class
// 1 + s % 6 and latitude class s / 6, and its fibonacci(symbols)[s] points
// step by exactly those classes, the sign turning at every point.
std::vector<pt> fibonacciline(int symbols);
