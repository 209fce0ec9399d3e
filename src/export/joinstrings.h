// The strings of the file that was read, as the export shows them: every
// string that the readers handed over in pieces (longer than the working
// polyline) joined into one again.
#pragma once

#include <cstdint>
#include <vector>

// String s is ll[strfirst[s]] .. ll[strfirst[s + 1] - 1]; the last entry is
// numout.
extern std::vector<int32_t> strfirst;

inline int32_t numstrings() { return int32_t(strfirst.size()) - 1; }

// Starts noting where the readers continue a string in a new piece.
void beginjoin();

// Stops noting, takes the copied first record of every continuing piece out
// of ll (numout goes down by one for each) and fills strfirst.
void endjoin();
