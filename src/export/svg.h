// The strings as a picture: an SVG file in the equirectangular projection.
#pragma once

#include "export/degrees.h"

// Decimals of the path data at most: a thousandth of a degree is about
// 100 m, far below what a picture of the world shows, and more would only
// make the file larger.
constexpr int32_t SVGDECIMALS = 3;

// Writes the joined strings of ll as one path each, in a frame of
// longitude -180 .. 180 across and latitude 90 .. -90 down (the user units
// are degrees), over a light background and a faint graticule every 30
// degrees. False when the file could not be written.
bool writesvg(const char* name, const angleunit& u);
