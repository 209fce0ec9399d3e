// The strings as a web page: one self-contained HTML file that shows the
// map on a canvas, with the JavaScript package's decoder and every input
// inside it as a KAVEL file, so that it opens from a local file and
// fetches nothing.
#pragma once

#include <string>
#include <vector>

#include "export/degrees.h"
#include "export/textout.h"

// A page being written: the inputs are added one after the other, each
// read into ll in turn.
struct htmlpage {
  textout t;
  std::vector<std::string> names; // the inputs, in drawing order
  size_t added = 0;               // inputs added so far
};

// Creates the file and writes the page up to its first map. False when the
// file could not be created.
bool htmlbegin(htmlpage& p, const char* name, const std::vector<std::string>& names);

// Adds the joined strings of ll as the map of the next input, in its
// colour (the picture's colours, svg.h), encoded as a KAVEL file of the
// input's units. False, with the reason in why, when the units are no
// KAVEL file's (1 to 33554431, whole) or the library's writer refuses the
// strings.
bool htmlstrings(htmlpage& p, const angleunit& u, std::string& why);

// Writes the rest of the page: the viewer and the decoder. False when
// anything could not be written.
bool htmlend(htmlpage& p);
