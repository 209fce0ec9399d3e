// What every program of the project does around its one run: the process
// set-up in main, the run-wide stores released however the run ends, and
// the end of a run (endrun, memory that runs out) turned into the exit
// status.
#pragma once

#include "common/stores.h"

// Releases the two run-wide stores when it goes out of scope.
struct storeguard {
  ~storeguard() { freestores(); }
};

// For main, before the run: standard output unbuffered, so that every
// progress line reaches the console at once; a write beyond the file size
// limit failing like a full disk instead of killing the process; and the
// temporary output file removed by a signal that ends the process.
void startprogram();

// Calls run and returns its exit status. A run ended by endrun gives that
// run's status; memory that runs out beyond the two stores (say for an
// endless list file) prints "Not enough memory" and gives EXIT_FAILED.
int guardedrun(int (*run)(int argc, char** argv), int argc, char** argv);
