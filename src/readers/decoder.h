// Decoding tables for the prefix code, built from the code lengths alone.
#pragma once

#include <cstdint>

#include "readers/bitreader.h"
#include "writer/kavelformat.h"

constexpr int32_t LOOKUPBITS = 11;

// The used symbols in code order.
extern int16_t hufforder[NSYMBOLS];
// Entry k: the exclusive upper end of code k's interval, in units of
// 2^-huffmaxlen, with the next huffmaxlen stream bits read first bit most
// significant.
extern int32_t huffbound[NSYMBOLS];
// Indexed by the next 11 stream bits (first bit least significant): the
// symbol whose code is a prefix of them, or -1 when no code of at most 11
// bits is.
extern int16_t hufftab[1 << LOOKUPBITS];
// hufftab with more beside each symbol, for the decode loop: the symbol in
// bits 0-15, its code length in bits 16-23 and the length of its whole point
// record (the code, then the extra and sign bits of both classes) from bit
// 24 on. Where the 11 bits begin a code longer than 11 bits, -2 - the index
// in hufforder of the first long code they can begin; -1 where they begin
// no code at all.
extern int32_t huffpeek[1 << LOOKUPBITS];
extern int32_t huffmaxlen;    // the greatest code length
extern int32_t hufffirstlong; // index in hufforder of the first code over 11 bits
extern int32_t huffused;      // number of used symbols

// Builds the tables from len[0 .. count-1]. Returns false when the lengths
// are not a code that a file may hold: a length above 25, or lengths that
// do not form a complete prefix code (a single symbol of length 1 counts
// as complete). The tables stay within bounds whatever the lengths are.
bool makedecoder(const int32_t* len, int32_t count);

// Decodes the next symbol and moves past its code; -1 when the bits match
// no code.
int32_t getsymbol();

// A code longer than 11 bits, from the next huffmaxlen stream bits (first
// bit least significant), searched from index `first` of hufforder (as
// huffpeek names it for the bits' first 11): its symbol, length and record
// length packed as in huffpeek; -1 when the bits match no code.
int32_t longcode(uint32_t bits, int32_t first);
