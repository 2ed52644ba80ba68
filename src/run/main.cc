// tallyrep: the data transfer report of a binkp board.
//
// Run in the board home, the directory that holds logs/server_binkp.log and logs/fidopoll.log.
// Reads both logs and writes Tallyrep.Rpt. It takes no option: the text after the program
// name is printed in the report header and has no other effect.
//
// Exit status:
//   0    the report was written
//   1    the report could not be made; the old report, if any, is left as it was, and every
//        failure is named on standard error
//   255  fatal internal error
#include <iostream>
#include <new>

#include "platform/process.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  using namespace tallyrep;
  platform::ignoreConsoleInterrupts();
  const std::string commandTail = platform::commandTail(argc, argv);
  try {
    return runReport(commandTail, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "tallyrep: out of memory\n";
    return 1;
  } catch (...) {
    return 255;
  }
}
