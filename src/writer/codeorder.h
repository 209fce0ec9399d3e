// The code order: the used symbols sorted by code length with the exchange
// ordering. The writer's code values and the reader's decoding tables both
// rest on it, so both call this one function.
#pragma once

#include <cstdint>
#include <span>

// Writes the symbols s < len.size() with len[s] != 0 into order, in code
// order, and returns how many there are. order must have room for them all.
int32_t codeorder(std::span<const int32_t> len, std::span<int16_t> order);
