// POSIX implementation of the process interface. Platform code only.
#include "platform/process.h"

#include <cfenv>
#include <csignal>
#include <ctime>
#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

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

void setFloatingPointEnvironment() {
  std::fesetenv(FE_DFL_ENV);  // all exceptions masked, round to nearest
#if defined(__i386__) || defined(__x86_64__)
  // x87: extended precision (64-bit significand), all exceptions masked, round to nearest.
  fpu_control_t control = _FPU_EXTENDED | _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM |
                          _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  _FPU_SETCW(control);
#endif
}

}  // namespace tallyrep::platform
