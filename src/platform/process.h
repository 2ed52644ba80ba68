// The process and its surroundings: console keys, the command line, the local date and the
// processors.
// Implemented per platform in process_<platform>.cc.
#pragma once

#include <string>

namespace tallyrep::platform {

// Keeps the interrupt and break keys and the closing of the terminal from stopping the run.
void ignoreConsoleInterrupts();

// The text of the command line after the program name. The arguments are given as the
// process received them; a platform with a single command-line text may read that instead.
std::string commandTail(int argc, char** argv);

/// The date of the local clock.
struct LocalDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

LocalDate localDate();

// How many processors the process may run on, at least 1: those the system lets it use (a
// sysop may pin a run to some of them), not all the machine has.
unsigned processorCount();

}  // namespace tallyrep::platform
