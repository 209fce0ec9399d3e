/*
 * Readies the process with startprogram, then returns quarlenmain's result as exit status.
 */
#include "common/runguard.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  startprogram();
  return quarlenmain(argc, argv);
}
