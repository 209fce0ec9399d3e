// Prefix code construction from symbol counts.
#pragma once

#include <cstdint>

#include "writer/kavelformat.h"

// Builds a Huffman tree from count[0 .. n-1] (n at most 2048; more are not
// looked at) by repeatedly merging the two lightest nodes with fixed
// tie-breaks, writes every symbol's code length into len[0 .. n-1], and the
// canonical code of every used symbol into code, with the code's first
// stream bit in bit 0. Code values are only written when no length exceeds
// MAXCODELEN; the caller rejects such lengths before using any code.
void makehuffman(const int32_t* count, int32_t n, int32_t* code, int32_t* len);
