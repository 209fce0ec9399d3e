// The texts the command line prints about itself.
#pragma once

// Prints the usage text, 18 lines, for a wrong argument count. Its degree
// signs are printed in the console's character set (degreesign).
void printusage();

// The help text for --help and -h: the synopsis, every argument with its
// unit, the typical settings and the exit statuses.
extern const char* const QUARLENHELP;
