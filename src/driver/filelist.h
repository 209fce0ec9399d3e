// The input file list: filenames and numfiles (common/stores.h).
#pragma once

#include "common/stores.h"

// Appends to the list what one infile argument names: one name or
// wildcard pattern, or "@" and the name of a list file of names and
// patterns. The driver sets numfiles to 0 before the first argument.
//
// A plain name that finds no file, a list file that cannot be read and a
// full list end the run; a pattern that matches nothing says so in one
// line and adds nothing. A file that a pattern matches and that is outfile
// itself (when outfile is given) is passed over with a line saying so; a
// plain name is stored even when it names outfile.
void makefilelist(const char* infile, const char* outfile = nullptr);

// For each stored name, the list file that named it (a pointer into the
// infile argument), or nullptr for a name from the command line.
extern const char* filelistof[MAXFILES];
