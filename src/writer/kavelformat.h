// Constants of the KAVEL .DAT format.
//
// Layout: olonunits (int32 LE), point count (int32 LE), then one bit stream
// to the end of the file, least significant bit first. The stream holds four
// 5-bit table dimensions (columns and rows of the continuation table, then of
// the start table), the two tables of 5-bit code lengths row by row, the
// point records, and one final byte with the last 0..7 bits.
//
// A symbol describes one point: bits 0-4 the longitude size class, bits 5-9
// the latitude size class, bit 10 the string-start bit. A point record is the
// symbol's code, then for each of longitude and latitude with class c: c - 1
// extra bits (|d| - 2^(c-1)) when c >= 2, and a sign bit (1 = negative) when
// c >= 1.
#pragma once

#include <cstdint>

constexpr int NSYMBOLS = 2048;    // 11-bit symbols
constexpr int STARTSYMBOL = 1024; // bit 10: first point of a string
constexpr int TABLEROW = 32;      // symbols per latitude class in a table
constexpr int MAXCODELEN = 25;    // a reader takes at most 25 bits at a time
constexpr int MAXCLASS = 26;      // extra bits of class 26 are 25 bits
constexpr int MAXDIM = MAXCLASS + 1;
constexpr int DIMBITS = 5;        // width of a table dimension
constexpr int LENBITS = 5;        // width of a stored code length
constexpr int HEADERBYTES = 8;
constexpr int MAXANGLES = 1 << MAXCODELEN; // units per turn must be below this (33554432)

inline int32_t lonclass(int32_t symbol) { return symbol & 31; }
inline int32_t latclass(int32_t symbol) { return (symbol >> 5) & 31; }

// Magnitude of a difference, without a branch on its sign.
constexpr uint32_t magnitude(int32_t d) {
  const uint32_t neg = 0u - (uint32_t(d) >> 31);
  return (uint32_t(d) ^ neg) - neg;
}
