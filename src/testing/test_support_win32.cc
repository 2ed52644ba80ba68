// The Win32 parts of the test helpers: temporary directories and runs of the program.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "testing/test_support.h"

namespace tallyrep::testing {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " failed with error " + std::to_string(GetLastError()));
}

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The name of the NUL device, opened so that the child inherits it.
HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) fail("opening NUL");
  return nul;
}

// A file in the temporary directory that the child may inherit, deleted when its last handle
// closes.
HANDLE openOutputFile() {
  char directory[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof directory, directory) == 0) fail("GetTempPathA");
  if (GetTempFileNameA(directory, "out", 0, name) == 0) fail("GetTempFileNameA");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("CreateFileA " + std::string(name));
  return file;
}

// Standard output and error are text streams: the runtime writes each line end as CR LF.
std::string withLfLineEnds(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

}  // namespace

TempDir::TempDir() {
  const fs::path base = fs::temp_directory_path();
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = "tallyrep-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + "-" + std::to_string(++serial);
    std::string path = (base / name).string();
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) fail("CreateDirectoryA " + path);
  }
  throw std::runtime_error("no free temporary directory name");
}

namespace {

RunningTallyrep startProgram(const std::string& program, const std::string& directory,
                             const std::vector<std::string>& arguments) {
  std::string binary = program;
  for (char& c : binary) {
    if (c == '/') c = '\\';
  }
  // The program reads its command line as one text: the arguments go in as they are.
  std::string commandLine = "\"" + binary + "\"";
  for (const std::string& argument : arguments) commandLine += " " + argument;

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) fail("CreatePipe");
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
  HANDLE input = openNul(GENERIC_READ);
  // A file, not a pipe: the output is read only after the program ends.
  HANDLE output = openOutputFile();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(binary.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                directory.c_str(), &startup, &process);
  DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  CloseHandle(input);
  if (!started) {
    CloseHandle(output);
    CloseHandle(readEnd);
    SetLastError(startError);
    fail("CreateProcessA " + commandLine);
  }
  CloseHandle(process.hThread);
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);  // for this child alone
  return RunningTallyrep{reinterpret_cast<std::intptr_t>(process.hProcess), reinterpret_cast<std::intptr_t>(readEnd),
                         reinterpret_cast<std::intptr_t>(output)};
}

}  // namespace

RunningTallyrep startTallyrep(const std::string& directory, const std::vector<std::string>& arguments) {
  return startProgram(TALLYREP_BINARY, directory, arguments);
}

void generateBoard(const std::string& directory, const std::string& size, unsigned seed, const std::string& shape) {
  // The generator takes its arguments the usual way, so a directory with spaces is quoted.
  std::string where = directory.find(' ') == std::string::npos ? directory : "\"" + directory + "\"";
  std::vector<std::string> arguments = {where, size, std::to_string(seed)};
  if (!shape.empty()) arguments.push_back(shape);
  RunResult result = waitTallyrep(startProgram(GENERATOR_BINARY, ".", arguments));
  if (result.status != 0) throw std::runtime_error("generate_board failed: " + result.errors);
}

RunResult waitTallyrep(RunningTallyrep running) {
  RunResult result;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(asHandle(running.errorPipe), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(asHandle(running.errorPipe));
  result.errors = withLfLineEnds(bytes);
  HANDLE process = asHandle(running.pid);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  result.status = static_cast<int>(status);

  HANDLE output = asHandle(running.outputFile);
  bytes.clear();
  SetFilePointer(output, 0, nullptr, FILE_BEGIN);
  while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(output);
  result.output = withLfLineEnds(bytes);
  return result;
}

}  // namespace tallyrep::testing
