// Win32 implementation of the process interface. Platform code only.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/process.h"

#include <cfenv>
#include <cfloat>

#include "platform/command_line.h"

// The report's figures depend on long double being the x87 extended format, as with g++ on
// Linux; MinGW-w64 gives it that format (a compiler that maps it to double does not).
static_assert(LDBL_MANT_DIG == 64, "long double must have a 64-bit significand");

namespace tallyrep::platform {

namespace {

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      return TRUE;  // handled: the run goes on
    default:
      return FALSE;  // log-off and shut-down take their usual course
  }
}

}  // namespace

void ignoreConsoleInterrupts() {
  // Ctrl+C, Ctrl+Break and the closing of the console window are reported as handled. (For
  // the closing, the system still ends the process a few seconds after the handler returns.)
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

std::string commandTail(int, char**) {
  // The arguments as the runtime split them lose the spaces and quotes that were typed; the
  // command line itself keeps them.
  const char* commandLine = GetCommandLineA();
  return std::string(commandTailOf(commandLine != nullptr ? commandLine : ""));
}

LocalDate localDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}

void setFloatingPointEnvironment() {
  std::fesetenv(FE_DFL_ENV);  // SSE: all exceptions masked, round to nearest
  // x87 control word, set in full: all six exceptions masked (0x3F), 64-bit significand
  // (precision control 11, 0x300), round to nearest (rounding control 00). The runtime's
  // start-up may leave a 53-bit precision behind, which would change results.
  unsigned short control = 0x037F;
  asm volatile("fldcw %0" : : "m"(control));
}

}  // namespace tallyrep::platform
