// Prefix code construction from symbol counts.
#pragma once

#include <cstdint>

#include "writer/kavelformat.h"

// Symbol counts, code lengths (0 = unused) and code values (first stream
// bit in bit 0), indexed by symbol. The KAVEL reader fills hufflen from a
// file.
extern int32_t huffcount[NSYMBOLS];
extern int32_t hufflen[NSYMBOLS];
extern int32_t huffcode[NSYMBOLS];

// Builds a Huffman tree from count[0 .. n-1] by repeatedly merging the two
// lightest nodes with fixed tie-breaks, writes every symbol's code length
// into len, and the canonical code of every used symbol into code. Code
// values are only written when no length exceeds MAXCODELEN; the caller
// rejects such lengths before using any code.
void makehuffman(const int32_t* count, int32_t n, int32_t* code, int32_t* len);
