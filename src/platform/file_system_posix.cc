// POSIX implementation of the file system interface. Platform code only.
#include "platform/file_system.h"

#include "platform/fault_injection.h"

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

// A descriptor that is closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and reports a failure the system only tells at close. Never retried: after
  // close() the descriptor is gone whatever it returned.
  Outcome close() {
    int result = ::close(fd_);
    fd_ = -1;
    // An injected failure comes after the real close, as a late write error reported by close does.
    if (int fault = injectedFault(SystemCall::Close)) return systemError(fault);
    if (result != 0 && errno != EINTR) return lastError();
    return std::nullopt;
  }

 private:
  int fd_;
};

Outcome writeAll(int fd, const char* data, std::size_t size) {
  if (int fault = injectedFault(SystemCall::Write)) return systemError(fault);
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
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

Outcome syncFile(int fd) {
  if (int fault = injectedFault(SystemCall::Sync)) return systemError(fault);
  if (::fsync(fd) != 0) return lastError();
  return std::nullopt;
}

// Appends what is left of the file, from its offset on, to `bytes`.
Outcome readRest(int fd, std::string& bytes) {
  char buffer[64 * 1024];
  for (;;) {
    if (int fault = injectedFault(SystemCall::Read)) return systemError(fault);
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (got == 0) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Outcome readWholeFile(const std::string& path, std::string& bytes) {
  if (int fault = injectedFault(SystemCall::Open)) return systemError(fault);
  Descriptor file(openRetrying(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return lastError();
  return readRest(file.get(), bytes);
}

Outcome removePath(const std::string& path) {
  if (int fault = injectedFault(SystemCall::Delete)) return systemError(fault);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
  return std::nullopt;
}

Outcome renamePath(const std::string& from, const std::string& to) {
  if (int fault = injectedFault(SystemCall::Rename)) return systemError(fault);
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return std::nullopt;
}

// checkReplaceable's rule for an entry that exists.
Outcome whyNotReplaceable(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return systemError(EISDIR);
  if (!S_ISREG(status.st_mode)) return notRegularFile();
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return systemError(EACCES);
  return std::nullopt;
}

// Where a name leads: the entry at the end of its symbolic links.
struct LinkEnd {
  std::string path;       // relative to the current directory, or absolute
  bool followed = false;  // whether a link was followed to reach it
  bool exists = false;    // false: the name, or its last link, leads to nothing
  struct stat status {};  // when it exists
};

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

std::optional<FileFailure> followLinks(const std::string& name, LinkEnd& end) {
  end.path = name;
  for (int links = 0;; ++links) {
    if (int fault = injectedFault(SystemCall::Status)) return FileFailure{"write", end.path, systemError(fault)};
    if (::lstat(end.path.c_str(), &end.status) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return FileFailure{"write", end.path, lastError()};
    }
    if (!S_ISLNK(end.status.st_mode)) {
      end.exists = true;
      return std::nullopt;
    }
    if (links == MAX_LINKS) return FileFailure{"write", name, systemError(ELOOP)};
    std::string text;
    if (auto failure = readLinkText(end.path, end.status, text)) return FileFailure{"read", end.path, *failure};
    end.path = linkTarget(end.path, text);
    end.followed = true;
  }
}

// Gives a new file the owner, group and mode of the file it replaces. Only root may give a
// file away; an ordinary user may still give it a group he belongs to, which is what lets a
// board's group go on reading the report. A change the system does not permit is no failure:
// the file keeps the user and his group, and the mode still decides who reads it.
Outcome takeOwnerAndMode(int fd, const struct stat& old) {
  if (int fault = injectedFault(SystemCall::SetOwner)) return systemError(fault);
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return lastError();
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return lastError();
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  if (int fault = injectedFault(SystemCall::SetMode)) return systemError(fault);
  if (::fchmod(fd, old.st_mode & 07777) != 0) return lastError();
  return std::nullopt;
}

// The file at the end of no link: `from` itself, with the old file's owner and mode, is
// renamed over it.
std::vector<FileFailure> renameOver(const std::string& from, const LinkEnd& end) {
  if (end.exists) {
    if (int fault = injectedFault(SystemCall::Open)) return {{"write", from, systemError(fault)}};
    Descriptor file(openRetrying(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return {{"write", from, lastError()}};
    if (auto failure = takeOwnerAndMode(file.get(), end.status)) return {{"write", from, *failure}};
  }
  if (auto failure = renamePath(from, end.path)) return {{"write", end.path, *failure}};
  return {};
}

// Fills a new file beside the link's end with the bytes of `from`, whole and on the disk.
std::optional<FileFailure> fillCopy(Descriptor& copy, const std::string& copyPath, const std::string& from,
                                    const LinkEnd& end) {
  std::string bytes;
  if (auto failure = readWholeFile(from, bytes)) return FileFailure{"read", from, *failure};
  Outcome failure = writeAll(copy.get(), bytes.data(), bytes.size());
  if (!failure && end.exists) failure = takeOwnerAndMode(copy.get(), end.status);
  if (!failure) failure = syncFile(copy.get());
  if (!failure) failure = copy.close();
  if (failure) return FileFailure{"write", copyPath, *failure};
  return std::nullopt;
}

// The file at the end of a link: a rename works within one file system, and the link may lead
// to another, so the bytes are copied beside that file first and renamed over it there.
std::vector<FileFailure> renameBeside(const std::string& from, const LinkEnd& end) {
  const std::string copyPath = end.path + ".tmp";
  if (int fault = injectedFault(SystemCall::Open)) return {{"create", copyPath, systemError(fault)}};
  // O_NOFOLLOW: a link under that name is no file of ours. O_NONBLOCK: a FIFO under it fails at once.
  Descriptor copy(openRetrying(copyPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (copy.get() < 0) return {{"create", copyPath, lastError()}};
  struct stat status;
  if (::fstat(copy.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {{"create", copyPath, notRegularFile()}};

  std::optional<FileFailure> failure = fillCopy(copy, copyPath, from, end);
  // `from` goes before the rename, so that a failure to delete it leaves the old file.
  if (!failure) {
    if (auto notDeleted = removePath(from)) failure = FileFailure{"delete", from, *notDeleted};
  }
  if (!failure) {
    if (auto notRenamed = renamePath(copyPath, end.path)) failure = FileFailure{"write", end.path, *notRenamed};
  }
  if (!failure) return {};
  std::vector<FileFailure> failures{*failure};
  if (auto left = removePath(copyPath)) failures.push_back({"delete", copyPath, *left});
  return failures;
}

// From the start of the file: `bytes`, and nothing after them, on the disk.
Outcome overwrite(int fd, const std::string& bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return lastError();
  if (auto failure = writeAll(fd, bytes.data(), bytes.size())) return failure;
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(bytes.size()));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return lastError();
  return syncFile(fd);
}

// A file with several names: a rename would leave the other names on the old file, so its
// bytes are rewritten in place. Both files are read whole first, and `from` deleted, so that
// nothing can fail after the old file's first byte changes but the writing itself; a failed
// write puts the old bytes back.
std::vector<FileFailure> rewriteInPlace(const std::string& from, const LinkEnd& end) {
  if (int fault = injectedFault(SystemCall::Open)) return {{"write", end.path, systemError(fault)}};
  Descriptor file(openRetrying(end.path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return {{"write", end.path, lastError()}};
  struct stat status;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {{"write", end.path, notRegularFile()}};
  std::string oldBytes;
  if (auto failure = readRest(file.get(), oldBytes)) return {{"read", end.path, *failure}};
  std::string newBytes;
  if (auto failure = readWholeFile(from, newBytes)) return {{"read", from, *failure}};
  if (auto failure = removePath(from)) return {{"delete", from, *failure}};

  Outcome failure = overwrite(file.get(), newBytes);
  if (!failure) return {};
  FileFailure reported{"write", end.path, *failure};
  if (auto lost = overwrite(file.get(), oldBytes)) {
    reported.error.reason += "; its old bytes could not be put back: " + lost->reason;
  }
  return {reported};
}

}  // namespace

const int TOO_MANY_OPEN_FILES = EMFILE;

bool outOfDescriptors(const SystemError& error) { return error.code == EMFILE || error.code == ENFILE; }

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

Outcome renameFile(std::string_view from, std::string_view to) { return renamePath(nativePath(from), nativePath(to)); }

Outcome checkReplaceable(std::string_view name) {
  struct stat status;
  if (::stat(nativePath(name).c_str(), &status) != 0) return std::nullopt;
  return whyNotReplaceable(status);
}

std::vector<FileFailure> replaceFile(std::string_view from, std::string_view to) {
  const std::string source = nativePath(from);
  LinkEnd end;
  if (auto failure = followLinks(nativePath(to), end)) return {*failure};
  if (end.exists) {
    if (auto refused = whyNotReplaceable(end.status)) return {{"write", end.path, *refused}};
    if (end.status.st_nlink > 1) return rewriteInPlace(source, end);
  }
  return end.followed ? renameBeside(source, end) : renameOver(source, end);
}

Outcome InputFile::open(std::string_view name, NotRegularFile notRegular) {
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
  if (!S_ISREG(status.st_mode) && (S_ISDIR(status.st_mode) || notRegular == NotRegularFile::Refuse)) {
    ::close(fd);
    return S_ISDIR(status.st_mode) ? systemError(EISDIR) : notRegularFile();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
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
    got = ::read(static_cast<int>(handle_), buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = lastError();
    return -1;
  }
  remaining_ = got == 0 ? 0 : remaining_ - static_cast<std::uint64_t>(got);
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
  return writeAll(static_cast<int>(handle_), data, size);
}

Outcome OutputFile::sync() {
  if (handle_ < 0) return systemError(EBADF);
  return syncFile(static_cast<int>(handle_));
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
