// tallyrep: the data transfer report of a binkp board.
//
// Run in the board home, the directory that holds logs/server_binkp.log and logs/fidopoll.log.
// Reads both logs and writes Tallyrep.Rpt. The text after the program name is printed in the
// report header and has no other effect, unless it is exactly "--help" or "--version": then the
// usage text or the version is printed on standard output instead, and no file is touched.
//
// Exit status:
//   0    the report was written (or the usage text or version printed)
//   1    the report could not be made; the old report, if any, is left as it was, and every
//        failure is named on standard error
//   255  fatal internal error
#include "run/run_driver.h"

int main(int argc, char** argv) { return tallyrep::runProgram(argc, argv); }
