// The run driver.
#pragma once

// Runs one conversion with the command line's arguments and returns the
// exit status: 0 when the output file was written, 1 when the run ended
// without writing it, 2 for the usage text or a rejected argument.
int quarlenmain(int argc, char** argv);

// True when the name ends in ".CBD", in any case.
bool iscbdname(const char* name);
