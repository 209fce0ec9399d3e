// The importer's command line: quarlen-import [OPTIONS] SOURCE OUTFILE.CBD.
#pragma once

#include <string>
#include <vector>

#include "import/arcs.h"
#include "import/lineunits.h"

constexpr int32_t DEFAULTSHIFT = 3;

struct importoptions {
  std::vector<std::string> layers; // -l, in the order given; empty: every layer
  std::string where;               // -where
  bool haswhere = false;
  int32_t shift = DEFAULTSHIFT; // -shift
  bool quiet = false;           // -q
  arcchoice arcs = ARCSALL;     // -arcs
  bool rings = false;           // -rings: every ring and line whole
  std::string source, out;
};

enum argsresult { ARGSRUN, ARGSHELP, ARGSVERSION, ARGSBAD };

// Reads the arguments after the program name. ARGSBAD has printed its one
// line (and, for a wrong number of names, a pointer to --help).
argsresult importargs(int argc, char** argv, importoptions& o);

void importusage();

// Reads a unit shift, a whole number from MINSHIFT to MAXSHIFT; false (and
// shift untouched) for any other text.
bool readshift(const char* text, int32_t& shift);

// Reads an arc choice: all, shared or single; false (and arcs untouched)
// for any other text.
bool readarcs(const char* text, arcchoice& arcs);
