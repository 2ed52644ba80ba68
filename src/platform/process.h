// The process and its surroundings: console keys, the command line, the local date and the
// processors.
// Implemented per platform in process_<platform>.cc.
#pragma once

#include <algorithm>
#include <string>
#include <thread>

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

// The processors the system lets the process use (its affinity: a sysop may pin a run to some
// of them), or 0 when the system cannot tell.
unsigned allowedProcessors();

// How many processors the process may run on, at least 1: those it is allowed, or all the
// machine has when the system cannot tell.
inline unsigned processorCount() {
  const unsigned allowed = allowedProcessors();
  return allowed != 0 ? allowed : std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace tallyrep::platform
