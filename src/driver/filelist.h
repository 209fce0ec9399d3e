// The input file list: filenames and numfiles (common/stores.h).
#pragma once

// Builds the list from the infile argument.
void makefilelist(const char* infile);

// Appends every name that matches one pattern.
void addfiles(const char* pattern);
