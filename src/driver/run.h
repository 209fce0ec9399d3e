// The run driver.
#pragma once

// Runs one conversion with the command line's arguments and returns the
// exit status (common/messages.h): EXIT_WRITTEN when the output file was
// written from every input (and for --help and --version), EXIT_FAILED when
// the run ended without writing it, EXIT_USAGE for the usage text or a
// rejected argument, EXIT_PARTIAL when it was written but some inputs were
// skipped.
int quarlenmain(int argc, char** argv);
