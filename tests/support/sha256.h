// SHA-256 of a file's bytes, as lower-case hex, for comparing outputs with
// recorded digests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string sha256hex(const std::vector<uint8_t>& bytes);
