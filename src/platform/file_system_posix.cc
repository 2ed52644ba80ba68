// POSIX implementation of the file system interface. Platform code only.
#include "platform/file_system.h"

#include "platform/fault_injection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

}  // namespace

std::string nativePath(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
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
  if (int fault = injectedFault(SystemCall::Delete)) return systemError(fault);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
  return std::nullopt;
}

Outcome renameFile(std::string_view from, std::string_view to) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
  if (::rename(nativePath(from).c_str(), nativePath(to).c_str()) != 0) return lastError();
  return std::nullopt;
}

Outcome checkReplaceable(std::string_view name) {
  struct stat status;
  if (::stat(nativePath(name).c_str(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return systemError(EISDIR);
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return systemError(EACCES);
  return std::nullopt;
}

Outcome InputFile::open(std::string_view name) {
  close();
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  int fd;
  do {
    fd = ::open(nativePath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return lastError();
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    SystemError error = lastError();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return S_ISDIR(status.st_mode) ? systemError(EISDIR) : notRegularFile();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  size_ = remaining_ = static_cast<std::uint64_t>(status.st_size);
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
    got = ::read(static_cast<int>(handle_), buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = lastError();
    return -1;
  }
  remaining_ = got == 0 ? 0 : remaining_ - static_cast<std::uint64_t>(got);
  return static_cast<long>(got);
}

long InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t size, SystemError& error) const {
  if (handle_ < 0) {
    error = systemError(EBADF);
    return -1;
  }
  if (offset >= size_) return 0;
  if (int fault = injectedFault(SystemCall::Read)) {
    error = systemError(fault);
    return -1;
  }
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
  ssize_t got;
  do {
    got = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = lastError();
    return -1;
  }
  return static_cast<long>(got);
}

void InputFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Outcome OutputFile::open(std::string_view name) {
  close();
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the run.
  int fd;
  do {
    fd = ::open(nativePath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return lastError();
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return notRegularFile();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  return std::nullopt;
}

Outcome OutputFile::write(const char* data, std::size_t size) {
  if (handle_ < 0) return systemError(EBADF);
  if (int fault = injectedFault(SystemCall::Write)) return systemError(fault);
  while (size > 0) {
    ssize_t put = ::write(static_cast<int>(handle_), data, size);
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

Outcome OutputFile::sync() {
  if (handle_ < 0) return systemError(EBADF);
  if (int fault = injectedFault(SystemCall::Sync)) return systemError(fault);
  if (::fsync(static_cast<int>(handle_)) != 0) return lastError();
  return std::nullopt;
}

Outcome OutputFile::close() {
  if (handle_ < 0) return std::nullopt;
  // Never retried: after close() the descriptor is gone whatever it returned.
  int result = ::close(static_cast<int>(handle_));
  handle_ = -1;
  // An injected failure comes after the real close, as a late write error reported by close does.
  if (int fault = injectedFault(SystemCall::Close)) return systemError(fault);
  if (result != 0 && errno != EINTR) return lastError();
  return std::nullopt;
}

RunLock::~RunLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Outcome RunLock::acquire(bool& busy) {
  busy = false;
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  // The lock is held on the directory itself: it covers every work file of the run, and
  // unlike a lock file it leaves nothing behind.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    SystemError error = lastError();
    ::close(fd);
    busy = error.code == EWOULDBLOCK;
    return error;
  }
  handle_ = fd;
  return std::nullopt;
}

}  // namespace tallyrep::platform
