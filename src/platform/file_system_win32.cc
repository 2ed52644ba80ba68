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
#include <string>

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
  HANDLE file = openForLookup(name);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  Outcome failure = finalPath(file, path);
  CloseHandle(file);
  return failure;
}

// Where a name leads: the file at the end of its symbolic links.
struct LinkEnd {
  std::string path;       // the name itself, or the final path of the file it leads to
  bool followed = false;  // whether it leads through a link to another file
  bool exists = false;    // false: the name, or its link, leads to nothing
  DWORD attributes = 0;   // when it exists
  DWORD links = 1;        // the number of names of the file, when it exists
};

std::string directoryOf(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? std::string(".") : name.substr(0, separator + 1);
}

std::string baseNameOf(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

// A link is known by where it leads: the name's final path is not the one of its own
// directory and name. (Its directory may be reached through junctions; both final paths pass
// through them alike.)
std::optional<FileFailure> followLinks(std::string_view name, LinkEnd& end) {
  end.path = nativePath(name);
  if (int fault = injectedFault(SystemCall::Status)) return FileFailure{"write", end.path, systemError(fault)};
  WIN32_FIND_DATAA entry;
  if (!findEntry(name, entry)) return std::nullopt;
  std::string target;
  HANDLE file = openForLookup(end.path);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    const bool toNothing = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
    if (!toNothing) return FileFailure{"write", end.path, systemError(code)};
    // A link to nothing: the file an open for writing would make shows where it points. It is
    // made only for that, and goes again when its handle closes.
    file = CreateFileA(end.path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileFailure{"write", end.path, lastError()};
    Outcome failure = finalPath(file, target);
    CloseHandle(file);
    if (failure) return FileFailure{"read", end.path, *failure};
    end.path = target;
    end.followed = true;
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information;
  Outcome failure;
  if (!GetFileInformationByHandle(file, &information)) failure = lastError();
  if (!failure) failure = finalPath(file, target);
  CloseHandle(file);
  if (failure) return FileFailure{"read", end.path, *failure};
  end.exists = true;
  end.attributes = information.dwFileAttributes;
  end.links = information.nNumberOfLinks;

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

Outcome readWholeFile(const std::string& name, std::string& bytes) {
  InputFile file;
  if (auto failure = file.open(name)) return failure;
  char buffer[64 * 1024];
  SystemError error;
  long got;
  while ((got = file.read(buffer, sizeof buffer, error)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  if (got < 0) return error;
  return std::nullopt;
}

Outcome writeAll(HANDLE file, const char* data, std::size_t size) {
  if (int fault = injectedFault(SystemCall::Write)) return systemError(fault);
  while (size > 0) {
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file, data, wanted, &put, nullptr)) return lastError();
    if (put == 0) return systemError(ERROR_WRITE_FAULT);
    data += put;
    size -= put;
  }
  return std::nullopt;
}

Outcome syncFile(HANDLE file) {
  if (int fault = injectedFault(SystemCall::Sync)) return systemError(fault);
  if (!FlushFileBuffers(file)) return lastError();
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

// Moves `from` over `to` where there is no file to keep anything of.
Outcome movePath(const std::string& from, const std::string& to) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
  // Within one directory this is a rename on the disk: readers of `to` see the old file or the
  // new one. Write-through: the call returns when the new name is on the disk.
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return lastError();
  return std::nullopt;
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

// Puts `from` in the place of the existing file `to` in one step; the new file takes the old
// one's attributes, access rules and creation time. Rules it may not merge are no failure: the
// new file then has those of its directory.
Outcome replacePath(const std::string& from, const std::string& to) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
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
  DWORD code = GetLastError();
  // The old file is gone already and the new one could not take its name: the only way left
  // to have a report there is to move the new one.
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesA(to.c_str()) == INVALID_FILE_ATTRIBUTES &&
      MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::nullopt;
  }
  return systemError(code);
}

// From the start of the file: `bytes`, and nothing after them, on the disk.
Outcome overwrite(HANDLE file, const std::string& bytes) {
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return lastError();
  if (auto failure = writeAll(file, bytes.data(), bytes.size())) return failure;
  if (!SetEndOfFile(file)) return lastError();
  return syncFile(file);
}

// A file with several names: replacing it would leave the other names on the old file, so its
// bytes are rewritten in place. Both files are read whole first, and `from` deleted, so that
// nothing can fail after the old file's first byte changes but the writing itself; a failed
// write puts the old bytes back. Others may go on reading the file meanwhile.
std::vector<FileFailure> rewriteInPlace(const std::string& from, const LinkEnd& end) {
  if (int fault = injectedFault(SystemCall::Open)) return {{"write", end.path, systemError(fault)}};
  HANDLE file = CreateFileA(end.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {{"write", end.path, lastError()}};
  std::vector<FileFailure> failures;
  std::string oldBytes;
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (int fault = injectedFault(SystemCall::Read)) {
      failures.push_back({"read", end.path, systemError(fault)});
      break;
    }
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      failures.push_back({"read", end.path, lastError()});
      break;
    }
    if (got == 0) break;
    oldBytes.append(buffer, got);
  }
  std::string newBytes;
  if (failures.empty()) {
    if (auto failure = readWholeFile(from, newBytes)) failures.push_back({"read", from, *failure});
  }
  if (failures.empty()) {
    if (auto failure = removePath(from)) failures.push_back({"delete", from, *failure});
  }
  if (failures.empty()) {
    if (auto failure = overwrite(file, newBytes)) {
      FileFailure reported{"write", end.path, *failure};
      if (auto lost = overwrite(file, oldBytes)) {
        reported.error.reason += "; its old bytes could not be put back: " + lost->reason;
      }
      failures.push_back(reported);
    }
  }
  CloseHandle(file);
  return failures;
}

// The file at the end of a link: the bytes are copied beside it (a move within one directory
// is a rename on the disk) and put in its place there.
std::vector<FileFailure> replaceBeside(const std::string& from, const LinkEnd& end) {
  const std::string copyPath = end.path + ".tmp";
  std::optional<FileFailure> failure;
  {
    std::string bytes;
    if (auto unread = readWholeFile(from, bytes)) return {{"read", from, *unread}};
    OutputFile copy;
    if (auto uncreated = copy.open(copyPath)) return {{"create", copyPath, *uncreated}};
    Outcome unwritten = copy.write(bytes.data(), bytes.size());
    if (!unwritten) unwritten = copy.sync();
    if (Outcome unclosed = copy.close(); !unwritten) unwritten = unclosed;
    if (unwritten) failure = FileFailure{"write", copyPath, *unwritten};
  }
  // `from` goes before the old file is replaced, so that a failure to delete it leaves the old file.
  if (!failure) {
    if (auto notDeleted = removePath(from)) failure = FileFailure{"delete", from, *notDeleted};
  }
  if (!failure) {
    Outcome notPlaced = end.exists ? replacePath(copyPath, end.path) : movePath(copyPath, end.path);
    if (notPlaced) failure = FileFailure{"write", end.path, *notPlaced};
  }
  if (!failure) return {};
  std::vector<FileFailure> failures{*failure};
  if (auto left = removePath(copyPath)) failures.push_back({"delete", copyPath, *left});
  return failures;
}

}  // namespace

const int TOO_MANY_OPEN_FILES = ERROR_TOO_MANY_OPEN_FILES;

bool outOfDescriptors(const SystemError& error) { return error.code == ERROR_TOO_MANY_OPEN_FILES; }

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

Outcome renameFile(std::string_view from, std::string_view to) {
  QuietErrors quiet;
  return movePath(nativePath(from), nativePath(to));
}

Outcome checkReplaceable(std::string_view name) {
  QuietErrors quiet;
  WIN32_FIND_DATAA entry;
  if (!findEntry(name, entry)) return std::nullopt;
  DWORD attributes = entry.dwFileAttributes;
  // The entry of a link shows the link's own attributes; the file it leads to decides.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE file = openForLookup(nativePath(name));
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!known) return std::nullopt;
    attributes = information.dwFileAttributes;
  }
  return whyNotReplaceable(attributes);
}

std::vector<FileFailure> replaceFile(std::string_view from, std::string_view to) {
  QuietErrors quiet;
  const std::string source = nativePath(from);
  LinkEnd end;
  if (auto failure = followLinks(to, end)) return {*failure};
  if (end.exists) {
    if (auto refused = whyNotReplaceable(end.attributes)) return {{"write", end.path, *refused}};
    if (end.links > 1) return rewriteInPlace(source, end);
  }
  if (end.followed) return replaceBeside(source, end);
  if (auto failure = end.exists ? replacePath(source, end.path) : movePath(source, end.path)) {
    return {{"write", end.path, *failure}};
  }
  return {};
}

Outcome InputFile::open(std::string_view name, NotRegularFile notRegular) {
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
    if (notRegular == NotRegularFile::ReadAsEmpty && refused->reason == notRegularFile().reason) {
      // What is not a disk file is read as having no bytes at all: nothing can wait on it.
      handle_ = fromHandle(file);
      size_ = remaining_ = 0;
      return std::nullopt;
    }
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
  QuietErrors quiet;
  return writeAll(asHandle(handle_), data, size);
}

Outcome OutputFile::sync() {
  if (handle_ == -1) return systemError(ERROR_INVALID_HANDLE);
  QuietErrors quiet;
  return syncFile(asHandle(handle_));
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
