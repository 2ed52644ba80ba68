// tallyrep with a node table far too small for any real board: every run of it whose logs name
// more than about eight hundred addresses writes sorted run files and merges them, so that
// whole-program tests can make a board's node table spill with a few megabytes of logs.
#include "run/run_driver.h"

int main(int argc, char** argv) {
  tallyrep::RunLimits limits;
  limits.nodeTableBudget = 64 * 1024;
  return tallyrep::runProgram(argc, argv, limits);
}
