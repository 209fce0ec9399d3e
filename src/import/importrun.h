// The importer's run: one vector source to one CBD file.
#pragma once

// Runs one import with the command line's arguments and returns the exit
// status: 0 when the CBD file was written (also for --help and --version),
// 1 when it was not (bad input, nothing to write, an output that cannot be
// written), 2 for the usage text or a rejected argument.
int importmain(int argc, char** argv);
