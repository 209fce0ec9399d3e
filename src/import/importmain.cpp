/*
 * Calls startprogram before anything else, then returns importmain's exit status.
 */
#include "common/runguard.h"
#include "import/importrun.h"

int main(int argc, char** argv) {
  startprogram();
  return importmain(argc, argv);
}
