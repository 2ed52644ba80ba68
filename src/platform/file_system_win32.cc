// Win32 implementation of the file system interface. Platform code only.
//
// Every system call runs with the system's error dialogs switched off (a missing floppy or a
// damaged medium must come back as an error code, never as a message box that waits for a
// key), and a failure is described by the system's own message text.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/file_system.h"

#include "platform/fault_injection.h"

#include <algorithm>

namespace tallyrep::platform {

namespace {

// The lock file of RunLock, beside the work files.
constexpr char RUN_LOCK_FILE[] = "Tallyrep.lck";

// Switches the critical-error and open-file-error boxes off for its lifetime and restores the
// mode the thread had. The error of a failed call is taken before the mode is restored.
class QuietErrors {
 public:
  // Per thread: the log scan passes call the platform layer from two threads at once.
  QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~QuietErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

// The system's text for an error code, without the line end and final period it comes with.
std::string messageText(DWORD code) {
  char* buffer = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

SystemError systemError(DWORD code) { return SystemError{static_cast<int>(code), messageText(code)}; }
SystemError lastError() { return systemError(GetLastError()); }
SystemError notRegularFile() { return SystemError{ERROR_INVALID_FUNCTION, "not a regular file"}; }

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t fromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// True for a name the directory search would read as a pattern. Besides '*' and '?', the
// file systems take '<', '>' and '"' as the DOS forms of the wildcards; none of them can be
// part of a file name.
bool isPattern(std::string_view name) { return name.find_first_of("*?<>\"") != std::string_view::npos; }

// Looks `name` up in its directory. False when the name is empty, a pattern, or not found.
bool findEntry(std::string_view name, WIN32_FIND_DATAA& entry) {
  if (name.empty() || isPattern(name)) return false;
  HANDLE search = FindFirstFileA(nativePath(name).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

constexpr DWORD VOLUME_LABEL = 0x8;  // FILE_ATTRIBUTE_VOLUME in the old directory entries

bool isDirectory(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | VOLUME_LABEL)) != 0;
}

// After an open: refuses what is not a disk file (the console, NUL, a pipe, a serial port).
Outcome requireDiskFile(HANDLE file) {
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_DISK) return std::nullopt;
  DWORD code = GetLastError();
  if (type == FILE_TYPE_UNKNOWN && code != NO_ERROR) return systemError(code);
  return notRegularFile();
}

}  // namespace

std::string nativePath(std::string_view name) { return std::string(name); }

FilePresence lookUpFile(std::string_view name) {
  if (name.empty() || isPattern(name)) return FilePresence{};
  QuietErrors quiet;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(nativePath(name).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // No such file, or a part of the path missing or no directory: a file on the path comes
    // back as ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY or (under wine) ERROR_INVALID_NAME, and
    // the program's own names are never invalid otherwise.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY ||
        code == ERROR_INVALID_NAME) {
      return FilePresence{};
    }
    return FilePresence{false, systemError(code)};
  }
  FindClose(search);
  return FilePresence{!isDirectory(entry), std::nullopt};
}

Outcome deleteFile(std::string_view name) {
  QuietErrors quiet;
  WIN32_FIND_DATAA entry;
  if (!findEntry(name, entry)) return std::nullopt;
  // A hidden or system file is someone else's, even under one of our names.
  if (isDirectory(entry) || (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
    return std::nullopt;
  }
  if (int fault = injectedFault(SystemCall::Delete)) return systemError(fault);
  if (!DeleteFileA(nativePath(name).c_str())) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return systemError(code);
  }
  return std::nullopt;
}

Outcome renameFile(std::string_view from, std::string_view to) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
  QuietErrors quiet;
  // Within one directory this is a rename on the disk: readers of `to` see the old file or the
  // new one. Write-through: the call returns when the new name is on the disk.
  if (!MoveFileExA(nativePath(from).c_str(), nativePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastError();
  }
  return std::nullopt;
}

Outcome checkReplaceable(std::string_view name) {
  QuietErrors quiet;
  WIN32_FIND_DATAA entry;
  if (!findEntry(name, entry)) return std::nullopt;
  // What the system itself answers when a file is moved onto either of them.
  if (isDirectory(entry) || (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return systemError(ERROR_ACCESS_DENIED);
  }
  return std::nullopt;
}

Outcome InputFile::open(std::string_view name) {
  close();
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  if (name.empty()) return systemError(ERROR_INVALID_NAME);
  QuietErrors quiet;
  // Others may go on reading and writing the file: a log is read while the mailer that holds
  // it open keeps writing. Asking for no sharing would make a held log unreadable.
  HANDLE file = CreateFileA(nativePath(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  if (auto refused = requireDiskFile(file)) {
    CloseHandle(file);
    return refused;
  }
  LARGE_INTEGER size;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !GetFileSizeEx(file, &size)) {
    SystemError error = lastError();
    CloseHandle(file);
    return error;
  }
  handle_ = fromHandle(file);
  size_ = remaining_ = static_cast<std::uint64_t>(size.QuadPart);
  return std::nullopt;
}

long InputFile::read(char* buffer, std::size_t size, SystemError& error) {
  if (handle_ == -1) {
    error = systemError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (remaining_ == 0) return 0;
  if (int fault = injectedFault(SystemCall::Read)) {
    error = systemError(fault);
    return -1;
  }
  QuietErrors quiet;
  // One call reads at most what a DWORD counts; a caller asking for more gets it in parts.
  DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(std::min<std::size_t>(size, 1u << 30), remaining_));
  DWORD got = 0;
  if (!ReadFile(asHandle(handle_), buffer, wanted, &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    error = systemError(code);
    return -1;
  }
  remaining_ = got == 0 ? 0 : remaining_ - got;
  return static_cast<long>(got);
}

long InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t size, SystemError& error) const {
  if (handle_ == -1) {
    error = systemError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (offset >= size_) return 0;
  if (int fault = injectedFault(SystemCall::Read)) {
    error = systemError(fault);
    return -1;
  }
  QuietErrors quiet;
  // A read of a synchronous handle at the offset given in an OVERLAPPED structure.
  DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(std::min<std::size_t>(size, 1u << 30), size_ - offset));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(asHandle(handle_), buffer, wanted, &got, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    error = systemError(code);
    return -1;
  }
  return static_cast<long>(got);
}

void InputFile::close() {
  if (handle_ != -1) {
    QuietErrors quiet;
    CloseHandle(asHandle(handle_));
  }
  handle_ = -1;
}

Outcome OutputFile::open(std::string_view name) {
  close();
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  if (name.empty()) return systemError(ERROR_INVALID_NAME);
  QuietErrors quiet;
  // No sharing: nobody can open the file, or see it half written, while it is ours.
  // OPEN_ALWAYS and a cut at 0 rather than CREATE_ALWAYS keep an existing file's attributes.
  HANDLE file = CreateFileA(nativePath(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  Outcome failure = requireDiskFile(file);
  if (!failure && (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file))) {
    failure = lastError();
  }
  if (failure) {
    CloseHandle(file);
    return failure;
  }
  handle_ = fromHandle(file);
  return std::nullopt;
}

Outcome OutputFile::write(const char* data, std::size_t size) {
  if (handle_ == -1) return systemError(ERROR_INVALID_HANDLE);
  if (int fault = injectedFault(SystemCall::Write)) return systemError(fault);
  QuietErrors quiet;
  while (size > 0) {
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(asHandle(handle_), data, wanted, &put, nullptr)) return lastError();
    if (put == 0) return systemError(ERROR_WRITE_FAULT);
    data += put;
    size -= put;
  }
  return std::nullopt;
}

Outcome OutputFile::sync() {
  if (handle_ == -1) return systemError(ERROR_INVALID_HANDLE);
  if (int fault = injectedFault(SystemCall::Sync)) return systemError(fault);
  QuietErrors quiet;
  if (!FlushFileBuffers(asHandle(handle_))) return lastError();
  return std::nullopt;
}

Outcome OutputFile::close() {
  if (handle_ == -1) return std::nullopt;
  QuietErrors quiet;
  HANDLE file = asHandle(handle_);
  handle_ = -1;
  // The file ends where the writing stopped.
  Outcome failure;
  if (!SetEndOfFile(file)) failure = lastError();
  if (!CloseHandle(file) && !failure) failure = lastError();
  // An injected failure comes after the real close, as a late write error reported by close does.
  if (int fault = injectedFault(SystemCall::Close)) return systemError(fault);
  return failure;
}

RunLock::~RunLock() {
  if (handle_ != -1) {
    QuietErrors quiet;
    CloseHandle(asHandle(handle_));
  }
}

Outcome RunLock::acquire(bool& busy) {
  busy = false;
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  QuietErrors quiet;
  // The lock is a file that only one process can have open (no sharing) and that the system
  // deletes when its handle is closed, which it also does for a process that dies: no run
  // can leave a stale lock behind. A file left by a crash of the whole machine is simply
  // opened again (OPEN_ALWAYS), so it never blocks a later run.
  //
  // Races: two runs opening it together are put in order by the file system; one gets the
  // file, the other ERROR_SHARING_VIOLATION, which is "busy". A run that opens it just while
  // the holder closes it may find the file being deleted, which the system reports as
  // ERROR_ACCESS_DENIED; the holder is done by then, so that case is tried again after a
  // short pause. A lasting ERROR_ACCESS_DENIED (no right to create files here) is reported.
  constexpr int ATTEMPTS = 5;
  DWORD code = NO_ERROR;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (attempt > 0) Sleep(20);
    HANDLE file = CreateFileA(RUN_LOCK_FILE, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = fromHandle(file);
      return std::nullopt;
    }
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED) break;
  }
  busy = code == ERROR_SHARING_VIOLATION;
  return systemError(code);
}

}  // namespace tallyrep::platform
