// The POSIX system calls of the file system interface: platform code only. What is the same on
// every system is in file_system.cc.
#include "platform/file_system.h"

#include "platform/fault_injection.h"
#include "platform/file_system_primitives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A 32-bit program without 64-bit file offsets cannot even look at a log past 2 GiB.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace tallyrep::platform {

namespace {

SystemError systemError(int code) { return SystemError{code, std::strerror(code)}; }
SystemError lastError() { return systemError(errno); }

SystemError notRegularFile() { return SystemError{EINVAL, "not a regular file"}; }

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int descriptor(std::intptr_t file) { return static_cast<int>(file); }

// O_NONBLOCK: opening a FIFO without a reader or a writer would otherwise wait for one. Reads
// and writes wait again afterwards. `status` tells what was opened.
Outcome openWithoutWaiting(const std::string& path, int flags, FileHandle& file, struct stat& status) {
  file = FileHandle(openRetrying(path, flags | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.isOpen() || ::fstat(descriptor(file.get()), &status) != 0) return lastError();
  ::fcntl(descriptor(file.get()), F_SETFL, ::fcntl(descriptor(file.get()), F_GETFL) & ~O_NONBLOCK);
  return std::nullopt;
}

// checkReplaceable's rule for an entry that exists.
Outcome whyNotReplaceable(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return systemError(EISDIR);
  if (!S_ISREG(status.st_mode)) return notRegularFile();
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return systemError(EACCES);
  return std::nullopt;
}

// The most links followed for one name; Linux's own limit.
constexpr int MAX_LINKS = 40;

Outcome readLinkText(const std::string& link, const struct stat& status, std::string& text) {
  if (int fault = injectedFault(SystemCall::ReadLink)) return systemError(fault);
  // The link's size is the length of its text, except on file systems that give 0.
  std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 255) + 1;
  for (;;) {
    text.resize(size);
    ssize_t got = ::readlink(link.c_str(), text.data(), size);
    if (got < 0) return lastError();
    if (static_cast<std::size_t>(got) < size) {
      text.resize(static_cast<std::size_t>(got));
      return std::nullopt;
    }
    size *= 2;  // cut short: the link changed since lstat
  }
}

// A link's text names its target relative to the directory that holds the link. The parts
// are joined as they are, not tidied: "a/../b" must pass through wherever "a" leads.
std::string linkTarget(const std::string& link, const std::string& text) {
  if (!text.empty() && text.front() == '/') return text;
  const std::size_t slash = link.rfind('/');
  return slash == std::string::npos ? text : link.substr(0, slash + 1) + text;
}

}  // namespace

// POSIX never asks the user instead of failing a call.
QuietErrors::QuietErrors() = default;
QuietErrors::~QuietErrors() = default;

FileHandle::~FileHandle() {
  if (handle_ >= 0) ::close(descriptor(handle_));
}

Outcome FileHandle::close() {
  int result = ::close(descriptor(release()));
  // An injected failure comes after the real close, as a late write error reported by close does.
  if (int fault = injectedFault(SystemCall::Close)) return systemError(fault);
  if (result != 0 && errno != EINTR) return lastError();
  return std::nullopt;
}

Outcome openFile(const std::string& path, Access access, FileHandle& file) {
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  const int flags = access == Access::Read     ? O_RDONLY
                    : access == Access::Create ? O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW
                                               : O_RDWR | O_NOFOLLOW;
  struct stat status;
  if (auto failure = openWithoutWaiting(path, flags, file, status)) return failure;
  if (!S_ISREG(status.st_mode)) return notRegularFile();
  return std::nullopt;
}

Outcome readRest(std::intptr_t file, std::string& bytes) {
  char buffer[64 * 1024];
  for (;;) {
    if (int fault = injectedFault(SystemCall::Read)) return systemError(fault);
    ssize_t got = ::read(descriptor(file), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (got == 0) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Outcome writeAll(std::intptr_t file, const char* data, std::size_t size) {
  if (int fault = injectedFault(SystemCall::Write)) return systemError(fault);
  while (size > 0) {
    ssize_t put = ::write(descriptor(file), data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (put == 0) return systemError(EIO);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return std::nullopt;
}

Outcome seekToStart(std::intptr_t file) {
  if (::lseek(descriptor(file), 0, SEEK_SET) != 0) return lastError();
  return std::nullopt;
}

Outcome truncate(std::intptr_t file, std::uint64_t size) {
  int result;
  do {
    result = ::ftruncate(descriptor(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return lastError();
  return std::nullopt;
}

Outcome syncFile(std::intptr_t file) {
  if (int fault = injectedFault(SystemCall::Sync)) return systemError(fault);
  if (::fsync(descriptor(file)) != 0) return lastError();
  return std::nullopt;
}

Outcome removePath(const std::string& path) {
  if (int fault = injectedFault(SystemCall::Delete)) return systemError(fault);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
  return std::nullopt;
}

std::optional<FileFailure> followLinks(const std::string& path, LinkEnd& end) {
  end.path = path;
  struct stat status;
  for (int links = 0;; ++links) {
    if (int fault = injectedFault(SystemCall::Status)) return FileFailure{"write", end.path, systemError(fault)};
    if (::lstat(end.path.c_str(), &status) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return FileFailure{"write", end.path, lastError()};
    }
    if (!S_ISLNK(status.st_mode)) break;
    if (links == MAX_LINKS) return FileFailure{"write", path, systemError(ELOOP)};
    std::string text;
    if (auto failure = readLinkText(end.path, status, text)) return FileFailure{"read", end.path, *failure};
    end.path = linkTarget(end.path, text);
    end.followed = true;
  }
  end.exists = true;
  end.refused = whyNotReplaceable(status);
  end.names = status.st_nlink;
  end.owner = status.st_uid;
  end.group = status.st_gid;
  end.mode = status.st_mode & 07777;
  return std::nullopt;
}

// Only root may give a file away; an ordinary user may still give it a group he belongs to,
// which is what lets a board's group go on reading the report. A change the system does not
// permit is no failure: the file keeps the user and his group, and the mode still decides who
// reads it.
Outcome takeOwnerAndMode(std::intptr_t file, const LinkEnd& old) {
  static_assert(sizeof(uid_t) <= sizeof old.owner && sizeof(gid_t) <= sizeof old.group);
  if (int fault = injectedFault(SystemCall::SetOwner)) return systemError(fault);
  if (::fchown(descriptor(file), old.owner, old.group) != 0) {
    if (errno != EPERM) return lastError();
    if (::fchown(descriptor(file), static_cast<uid_t>(-1), old.group) != 0 && errno != EPERM) return lastError();
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  if (int fault = injectedFault(SystemCall::SetMode)) return systemError(fault);
  if (::fchmod(descriptor(file), old.mode) != 0) return lastError();
  return std::nullopt;
}

Outcome takeOwnerAndMode(const std::string& path, const LinkEnd& old) {
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  FileHandle file(openRetrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.isOpen()) return lastError();
  return takeOwnerAndMode(file.get(), old);
}

Outcome putInPlace(const std::string& from, const LinkEnd& end) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
  if (::rename(from.c_str(), end.path.c_str()) != 0) return lastError();
  return std::nullopt;
}

const int TOO_MANY_OPEN_FILES = EMFILE;

bool outOfDescriptors(const SystemError& error) { return error.code == EMFILE || error.code == ENFILE; }

std::string nativePath(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string absolutePath(std::string_view name) {
  std::string directory(256, '\0');
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return nativePath(name);
    directory.resize(directory.size() * 2);
  }
  directory.resize(std::strlen(directory.c_str()));
  if (directory.back() != '/') directory += '/';
  return directory + nativePath(name);
}

FilePresence lookUpFile(std::string_view name) {
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return FilePresence{};
  struct stat status;
  if (::stat(nativePath(name).c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FilePresence{};
    return FilePresence{false, lastError()};
  }
  return FilePresence{!S_ISDIR(status.st_mode), std::nullopt};
}

Outcome deleteFile(std::string_view name) {
  const std::string path = nativePath(name);
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? Outcome() : lastError();
  if (S_ISDIR(status.st_mode)) return std::nullopt;
  return removePath(path);
}

Outcome namesStartingWith(std::string_view prefix, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return lastError();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name.starts_with(prefix) && name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return systemError(error);
  return std::nullopt;
}

Outcome checkReplaceable(std::string_view name) {
  struct stat status;
  if (::stat(nativePath(name).c_str(), &status) != 0) return std::nullopt;
  return whyNotReplaceable(status);
}

Outcome InputFile::open(std::string_view name, NotRegularFile notRegular) {
  close();
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  FileHandle file;
  struct stat status;
  if (auto failure = openWithoutWaiting(nativePath(name), O_RDONLY, file, status)) return failure;
  if (!S_ISREG(status.st_mode) && (S_ISDIR(status.st_mode) || notRegular == NotRegularFile::Refuse)) {
    return S_ISDIR(status.st_mode) ? systemError(EISDIR) : notRegularFile();
  }
  handle_ = file.release();
  // What is not a regular file is read as having no bytes at all: nothing can wait on it.
  size_ = remaining_ = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  return std::nullopt;
}

long InputFile::read(char* buffer, std::size_t size, SystemError& error) {
  if (handle_ < 0) {
    error = systemError(EBADF);
    return -1;
  }
  if (remaining_ == 0) return 0;
  if (int fault = injectedFault(SystemCall::Read)) {
    error = systemError(fault);
    return -1;
  }
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
  ssize_t got;
  do {
    got = ::read(descriptor(handle_), buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = lastError();
    return -1;
  }
  remaining_ = got == 0 ? 0 : remaining_ - static_cast<std::uint64_t>(got);
  return static_cast<long>(got);
}

Outcome OutputFile::open(std::string_view name) {
  static_cast<void>(close());  // (a file open before is given up)
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  FileHandle file;
  struct stat status;
  if (auto failure = openWithoutWaiting(nativePath(name), O_WRONLY | O_CREAT | O_TRUNC, file, status)) return failure;
  if (!S_ISREG(status.st_mode)) return notRegularFile();
  handle_ = file.release();
  return std::nullopt;
}

Outcome OutputFile::write(const char* data, std::size_t size) {
  if (handle_ < 0) return systemError(EBADF);
  return writeAll(handle_, data, size);
}

Outcome OutputFile::sync() {
  if (handle_ < 0) return systemError(EBADF);
  return syncFile(handle_);
}

Outcome OutputFile::close() {
  if (handle_ < 0) return std::nullopt;
  return FileHandle(std::exchange(handle_, -1)).close();
}

Outcome RunLock::acquire(bool& busy) {
  busy = false;
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  // The lock is held on the directory itself: it covers every work file of the run, and
  // unlike a lock file it leaves nothing behind.
  FileHandle directory(openRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return lastError();
  int result;
  do {
    result = ::flock(descriptor(directory.get()), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    busy = errno == EWOULDBLOCK;
    return lastError();
  }
  handle_ = directory.release();
  return std::nullopt;
}

}  // namespace tallyrep::platform
