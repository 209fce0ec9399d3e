// The input file list: filenames and numfiles (common/stores.h).
#pragma once

// Builds the list from the infile argument: one name or wildcard pattern,
// or "@" and the name of a list file of names and patterns.
void makefilelist(const char* infile);

// Appends every file that one name or pattern finds, sorted by name.
// Ends the run when a plain name finds nothing or the list is full.
void addfiles(const char* pattern);
