// The numeric arguments of the command line.
#pragma once

#include <cstdint>

// Reads a finite number; prints "ERROR: <what> is not a number: <text>"
// and returns false when text is not wholly one.
bool readnumber(const char* text, const char* what, double& value);

// Reads the number of angles per turn, a whole number from 1 to 33554431;
// prints the reason and returns false otherwise.
bool readangles(const char* text, int32_t& value);
