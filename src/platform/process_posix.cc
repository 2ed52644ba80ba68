// POSIX implementation of the process interface. Platform code only.
#include "platform/process.h"

#include <sched.h>

#include <csignal>
#include <ctime>

namespace tallyrep::platform {

void ignoreConsoleInterrupts() {
  // Ctrl+C, Ctrl+\ (the nearest thing to Ctrl+Break) and the terminal closing. SIGTERM keeps
  // its default, so a run can still be stopped on purpose.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGINT, SIGQUIT, SIGHUP}) sigaction(signal, &ignore, nullptr);
}

std::string commandTail(int argc, char** argv) {
  // The shell has split the words already; each argument is kept whole, joined by one space.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

LocalDate localDate() {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  if (localtime_r(&now, &local) == nullptr) return LocalDate{};
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

unsigned allowedProcessors() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed)) : 0;
}

}  // namespace tallyrep::platform
