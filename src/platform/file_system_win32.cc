// The Win32 system calls of the file system interface: platform code only. What is the same on
// every system is in file_system.cc.
//
// Every system call runs with the system's error dialogs switched off (a missing floppy or a
// damaged medium must come back as an error code, never as a message box that waits for a
// key), and a failure is described by the system's own message text.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/file_system.h"

#include "platform/fault_injection.h"
#include "platform/file_system_primitives.h"

#include <algorithm>
#include <string>

namespace tallyrep::platform {

namespace {

// The lock file of RunLock, beside the work files.
constexpr char RUN_LOCK_FILE[] = "Tallyrep.lck";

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

// checkReplaceable's rule for an entry that exists: what the system itself answers when a
// file is moved onto a directory or a read-only file.
Outcome whyNotReplaceable(DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | VOLUME_LABEL | FILE_ATTRIBUTE_READONLY)) != 0) {
    return systemError(ERROR_ACCESS_DENIED);
  }
  return std::nullopt;
}

// Opened for its identity and final path only: no access to its data, so whatever sharing
// others hold allows it. A directory opens too (FILE_FLAG_BACKUP_SEMANTICS). Links are followed.
HANDLE openForLookup(const std::string& path) {
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path of an open file with every link and junction on the way resolved. The "\\?\" the
// system puts before it is taken off where the plain form names the same file.
Outcome finalPath(HANDLE file, std::string& path) {
  if (int fault = injectedFault(SystemCall::ReadLink)) return systemError(fault);
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleA(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return lastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);  // too small: `length` is the size it needs
  }
  if (buffer.size() < MAX_PATH) {
    if (buffer.rfind("\\\\?\\UNC\\", 0) == 0) {
      buffer = "\\\\" + buffer.substr(8);
    } else if (buffer.rfind("\\\\?\\", 0) == 0 && buffer.size() > 5 && buffer[5] == ':') {
      buffer = buffer.substr(4);
    }
  }
  path = buffer;
  return std::nullopt;
}

Outcome finalPathOf(const std::string& name, std::string& path) {
  FileHandle file(fromHandle(openForLookup(name)));
  if (!file.isOpen()) return lastError();
  return finalPath(asHandle(file.get()), path);
}

std::string directoryOf(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? std::string(".") : name.substr(0, separator + 1);
}

std::string baseNameOf(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

// Within one directory a move is a rename on the disk: readers see the old file or the new one.
// Write-through: the call returns when the new name is on the disk.
bool moveOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::string fullPath(const std::string& name) {
  std::string path(MAX_PATH, '\0');
  DWORD length = GetFullPathNameA(name.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
  if (length >= path.size()) {
    path.resize(length);
    length = GetFullPathNameA(name.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
  }
  if (length == 0 || length >= path.size()) return name;
  path.resize(length);
  return path;
}

}  // namespace

// Per thread: the log scan calls the platform layer from two threads at once. The error
// of a failed call is taken before the mode is restored.
QuietErrors::QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
QuietErrors::~QuietErrors() { SetThreadErrorMode(previous_, nullptr); }

FileHandle::~FileHandle() {
  if (handle_ != -1) {
    QuietErrors quiet;
    CloseHandle(asHandle(handle_));
  }
}

Outcome FileHandle::close() {
  QuietErrors quiet;
  Outcome failure;
  if (!CloseHandle(asHandle(release()))) failure = lastError();
  // An injected failure comes after the real close, as a late write error reported by close does.
  if (int fault = injectedFault(SystemCall::Close)) return systemError(fault);
  return failure;
}

Outcome openFile(const std::string& path, Access access, FileHandle& file) {
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  if (path.empty()) return systemError(ERROR_INVALID_NAME);
  // A file read is shared for reading and writing: a log is read while the mailer that holds it
  // open keeps writing, and asking for no sharing would make a held log unreadable. A file we
  // create is shared with nobody: no one can open it, or see it half written, while it is ours.
  // OPEN_ALWAYS and a cut at 0 rather than CREATE_ALWAYS keep an existing file's attributes.
  const bool create = access == Access::Create;
  const DWORD rights = create ? GENERIC_WRITE : access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD sharing = create ? 0 : access == Access::Read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  file = FileHandle(fromHandle(CreateFileA(path.c_str(), rights, sharing, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file.isOpen()) return lastError();
  if (auto refused = requireDiskFile(asHandle(file.get()))) return refused;
  if (create && !SetEndOfFile(asHandle(file.get()))) return lastError();
  return std::nullopt;
}

Outcome readRest(std::intptr_t file, std::string& bytes) {
  char buffer[64 * 1024];
  for (;;) {
    if (int fault = injectedFault(SystemCall::Read)) return systemError(fault);
    DWORD got = 0;
    if (!ReadFile(asHandle(file), buffer, sizeof buffer, &got, nullptr)) return lastError();
    if (got == 0) return std::nullopt;
    bytes.append(buffer, got);
  }
}

Outcome writeAll(std::intptr_t file, const char* data, std::size_t size) {
  if (int fault = injectedFault(SystemCall::Write)) return systemError(fault);
  while (size > 0) {
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(asHandle(file), data, wanted, &put, nullptr)) return lastError();
    if (put == 0) return systemError(ERROR_WRITE_FAULT);
    data += put;
    size -= put;
  }
  return std::nullopt;
}

Outcome seekToStart(std::intptr_t file) {
  if (SetFilePointer(asHandle(file), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return lastError();
  return std::nullopt;
}

Outcome truncate(std::intptr_t file, std::uint64_t size) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(asHandle(file), end, nullptr, FILE_BEGIN) || !SetEndOfFile(asHandle(file))) return lastError();
  return std::nullopt;
}

Outcome syncFile(std::intptr_t file) {
  if (int fault = injectedFault(SystemCall::Sync)) return systemError(fault);
  if (!FlushFileBuffers(asHandle(file))) return lastError();
  return std::nullopt;
}

Outcome removePath(const std::string& path) {
  if (int fault = injectedFault(SystemCall::Delete)) return systemError(fault);
  if (!DeleteFileA(path.c_str())) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return systemError(code);
  }
  return std::nullopt;
}

// A link is known by where it leads: the name's final path is not the one of its own
// directory and name. (Its directory may be reached through junctions; both final paths pass
// through them alike.)
std::optional<FileFailure> followLinks(const std::string& path, LinkEnd& end) {
  end.path = path;
  if (int fault = injectedFault(SystemCall::Status)) return FileFailure{"write", end.path, systemError(fault)};
  WIN32_FIND_DATAA entry;
  if (!findEntry(path, entry)) return std::nullopt;
  std::string target;
  FileHandle file(fromHandle(openForLookup(end.path)));
  if (!file.isOpen()) {
    DWORD code = GetLastError();
    const bool toNothing = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
    if (!toNothing) return FileFailure{"write", end.path, systemError(code)};
    // A link to nothing: the file an open for writing would make shows where it points. It is
    // made only for that, and goes again when its handle closes.
    file = FileHandle(fromHandle(CreateFileA(end.path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
    if (!file.isOpen()) return FileFailure{"write", end.path, lastError()};
    if (auto failure = finalPath(asHandle(file.get()), target)) return FileFailure{"read", end.path, *failure};
    end.path = target;
    end.followed = true;
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(asHandle(file.get()), &information)) return FileFailure{"read", end.path, lastError()};
  if (auto failure = finalPath(asHandle(file.get()), target)) return FileFailure{"read", end.path, *failure};
  end.exists = true;
  end.refused = whyNotReplaceable(information.dwFileAttributes);
  end.names = information.nNumberOfLinks;

  std::string directory;
  if (auto unknown = finalPathOf(directoryOf(end.path), directory)) return FileFailure{"read", end.path, *unknown};
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, target.c_str(), -1,
                     (directory + baseNameOf(end.path)).c_str(), -1) != CSTR_EQUAL) {
    end.path = target;
    end.followed = true;
  }
  return std::nullopt;
}

Outcome takeOwnerAndMode(std::intptr_t, const LinkEnd&) { return std::nullopt; }
Outcome takeOwnerAndMode(const std::string&, const LinkEnd&) { return std::nullopt; }

// An old file is replaced: the new file takes its attributes, access rules and creation time.
// Rules it may not merge are no failure: the new file then has those of its directory.
Outcome putInPlace(const std::string& from, const LinkEnd& end) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
  const std::string& to = end.path;
  if (!end.exists) return moveOver(from, to) ? Outcome() : lastError();
  // A program that holds the old file open without letting it be deleted keeps it from being
  // replaced. Asked first, that gives the system's plain reason for it (and spares wine's
  // ReplaceFile, which leaves a file of its own behind when it fails so).
  HANDLE old = CreateFileA(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (old == INVALID_HANDLE_VALUE) return lastError();
  CloseHandle(old);
  // Full paths: wine's ReplaceFile takes a name without a directory for a bad directory name.
  if (ReplaceFileA(fullPath(to).c_str(), fullPath(from).c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
    return std::nullopt;
  }
  const DWORD code = GetLastError();
  // The old file is gone already and the new one could not take its name: the only way left
  // to have a report there is to move the new one.
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesA(to.c_str()) == INVALID_FILE_ATTRIBUTES &&
      moveOver(from, to)) {
    return std::nullopt;
  }
  return systemError(code);
}

const int TOO_MANY_OPEN_FILES = ERROR_TOO_MANY_OPEN_FILES;

bool outOfDescriptors(const SystemError& error) { return error.code == ERROR_TOO_MANY_OPEN_FILES; }

std::string nativePath(std::string_view name) { return std::string(name); }

std::string absolutePath(std::string_view name) {
  const std::string path = nativePath(name);
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // too small: `length` is the size it needs
  }
}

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
  return removePath(nativePath(name));
}

Outcome namesStartingWith(std::string_view prefix, std::vector<std::string>& names) {
  names.clear();
  QuietErrors quiet;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA("*", &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? Outcome() : systemError(code);
  }
  do {
    const std::string_view name = entry.cFileName;
    if (name.starts_with(prefix) && name != "." && name != "..") names.emplace_back(name);
  } while (FindNextFileA(search, &entry));
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return systemError(code);
  return std::nullopt;
}

Outcome checkReplaceable(std::string_view name) {
  QuietErrors quiet;
  WIN32_FIND_DATAA entry;
  if (!findEntry(name, entry)) return std::nullopt;
  DWORD attributes = entry.dwFileAttributes;
  // The entry of a link shows the link's own attributes; the file it leads to decides.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FileHandle file(fromHandle(openForLookup(nativePath(name))));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.isOpen() || !GetFileInformationByHandle(asHandle(file.get()), &information)) return std::nullopt;
    attributes = information.dwFileAttributes;
  }
  return whyNotReplaceable(attributes);
}

Outcome InputFile::open(std::string_view name, NotRegularFile notRegular) {
  close();
  QuietErrors quiet;
  FileHandle file;
  if (auto refused = openFile(nativePath(name), Access::Read, file)) {
    if (notRegular == NotRegularFile::ReadAsEmpty && file.isOpen() && refused->reason == notRegularFile().reason) {
      // What is not a disk file is read as having no bytes at all: nothing can wait on it.
      handle_ = file.release();
      size_ = remaining_ = 0;
      return std::nullopt;
    }
    return refused;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(asHandle(file.get()), &size)) return lastError();
  handle_ = file.release();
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

Outcome OutputFile::open(std::string_view name) {
  static_cast<void>(close());  // (a file open before is given up)
  QuietErrors quiet;
  FileHandle file;
  if (auto failure = openFile(nativePath(name), Access::Create, file)) return failure;
  handle_ = file.release();
  return std::nullopt;
}

Outcome OutputFile::write(const char* data, std::size_t size) {
  if (handle_ == -1) return systemError(ERROR_INVALID_HANDLE);
  QuietErrors quiet;
  return writeAll(handle_, data, size);
}

Outcome OutputFile::sync() {
  if (handle_ == -1) return systemError(ERROR_INVALID_HANDLE);
  QuietErrors quiet;
  return syncFile(handle_);
}

Outcome OutputFile::close() {
  if (handle_ == -1) return std::nullopt;
  QuietErrors quiet;
  FileHandle file(std::exchange(handle_, -1));
  // The file ends where the writing stopped.
  Outcome failure;
  if (!SetEndOfFile(asHandle(file.get()))) failure = lastError();
  Outcome unclosed = file.close();
  return unclosed ? unclosed : failure;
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
