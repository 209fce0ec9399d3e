// The strings as a picture: an SVG file in the equirectangular projection,
// of one input or of several drawn over each other, one colour each.
#pragma once

#include <string>
#include <vector>

#include "export/degrees.h"
#include "export/textout.h"

// Decimals of the path data at most: a thousandth of a degree is about
// 100 m, far below what a picture of the world shows, and more would only
// make the file larger.
constexpr int32_t SVGDECIMALS = 3;

// The colours of the inputs, in order, repeated past the last: dark enough
// on the light background and told apart from each other. The web page
// (htmlform.h) draws in them too.
constexpr size_t NCOLOURS = 8;
extern const char* const inputcolours[NCOLOURS];

// A picture being written: the inputs are added one after the other, each
// read into ll in turn.
struct svgpicture {
  textout t;
  std::vector<std::string> names; // the inputs, in drawing order
  size_t drawn = 0;               // inputs added so far
};

// Creates the file and writes the frame: longitude -180 .. 180 across and
// latitude 90 .. -90 down (the user units are degrees), a light background
// and a faint graticule every 30 degrees. names are the inputs that will
// be added, for the title and the legend. False when the file could not be
// created.
bool svgbegin(svgpicture& p, const char* name, const std::vector<std::string>& names);

// Adds the joined strings of ll, one path each, as the group of the next
// input: "strings" for the first, "strings-2", "strings-3" ... after it,
// each in its own colour. Strokes keep their width in screen pixels
// however far the picture is zoomed.
void svgstrings(svgpicture& p, const angleunit& u);

// With more than one input, a small legend naming each in its colour;
// then the end of the file. False when anything could not be written.
bool svgend(svgpicture& p);
