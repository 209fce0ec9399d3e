/*
 * Runs startprogram before anything else, then returns exportmain's status as the process's exit
 * status.
 */
#include "common/runguard.h"
#include "export/exportrun.h"

int main(int argc, char** argv) {
  startprogram();
  return exportmain(argc, argv);
}
