// tallyrep with a node table far too small for any real board: every run whose logs name more
// than a few hundred session keys writes sorted runs and merges them, so that whole-program
// tests can make a board's table spill with a few megabytes of logs.
#include "run/run_driver.h"

int main(int argc, char** argv) {
  tallyrep::RunLimits limits;
  limits.nodeTableBudget = 64 * 1024;
  return tallyrep::runProgram(argc, argv, limits);
}
