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
// line (or the usage text, for a wrong number of names).
argsresult importargs(int argc, char** argv, importoptions& o);

void importusage();
