// What every program of the project answers to --help, -h and --version,
// and the console's character set for the texts it prints. A program
// passes its name and its help text; the version is the project's.
#pragma once

// The project's version, "0.1" style.
extern const char* const VERSION;

// When the first argument is --help or -h, prints help; when it is
// --version, prints "PROGRAM VERSION". Returns true when it answered (the
// run then ends with EXIT_WRITTEN), false for any other command line.
bool answeredinfo(int argc, char** argv, const char* program, const char* help);

// The degree sign as the console shows it: UTF-8 (C2 B0) when the locale's
// character set (LC_ALL, LC_CTYPE, LANG) is UTF-8, otherwise the byte 0xF8,
// the degree sign of code page 437. The program's own locale is
// left as it was.
const char* degreesign();
