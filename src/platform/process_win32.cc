// Win32 implementation of the process interface. Platform code only.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/process.h"

#include <bit>
#include <cstdint>

#include "platform/command_line.h"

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

unsigned allowedProcessors() {
  DWORD_PTR allowed = 0;
  DWORD_PTR all = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &allowed, &all)) return 0;
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(allowed)));
}

}  // namespace tallyrep::platform
