// The importer's run: one vector source to one CBD file.
#pragma once

#include <string>

#include "import/arcs.h"
#include "import/cbdwriter.h"
#include "import/gdalsource.h"
#include "import/importargs.h"

// Runs one import with the command line's arguments and returns the exit
// status: 0 when the CBD file was written (also for --help and --version),
// 1 when it was not (bad input, nothing to write, an output that cannot be
// written), 2 for the usage text or a rejected argument.
int importmain(int argc, char** argv);

// What one import read and made.
struct importresult {
  importstats st;
  std::string skipped;  // "; skipped 2 point geometries, ..." or ""
  long rings = 0, lines = 0; // read, when cut into arcs
  arcset arcs;               // made, unless o.rings
};

// Reads the source (ds, or o.source opened when ds is null) into w as the
// importer writes it: every ring and line whole with o.rings, else cut into
// the arcs that o.arcs chooses. Ends the run with status 1 and one line
// when the source fails or leaves nothing to write.
class GDALDataset;
void importlines(const importoptions& o, GDALDataset* ds, cbdwriter& w, importresult& r);
