// The steps of file_system.cc that each system takes its own way, one name for each:
// file_system_posix.cc and file_system_win32.cc give them. Only src/platform includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace tallyrep::platform {

/// Keeps the system, for its lifetime, from asking the user instead of failing a call (Windows:
/// no critical-error or open-file-error box; POSIX never asks).
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  [[maybe_unused]] unsigned long previous_ = 0;  // the mode the thread had (Windows)
};

/// A file the system holds open for us (a descriptor on POSIX, a handle on Windows; -1 for
/// none), closed quietly when it goes out of scope.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    FileHandle previous(std::exchange(handle_, other.release()));
    return *this;
  }
  ~FileHandle();

  std::intptr_t get() const { return handle_; }
  bool isOpen() const { return handle_ != -1; }
  // Hands the handle over to a caller who closes it.
  std::intptr_t release() { return std::exchange(handle_, -1); }
  // Closes now and reports a failure the system only tells at close. Never retried: the
  // handle is gone whatever it returns.
  Outcome close();

 private:
  std::intptr_t handle_ = -1;
};

/// What a file is opened for. Each refuses what is not a regular file; a file refused for that
/// stays open in `file`, for a caller that reads such a file as empty.
enum class Access {
  Read,       // an existing file, that others may go on reading and writing
  Create,     // a new file, or an existing one emptied, that no one else may open meanwhile; on
              // POSIX never through a symbolic link, which is no file of ours
  ReadWrite,  // an existing file kept as it is, that others may go on reading (no link on POSIX)
};
Outcome openFile(const std::string& path, Access access, FileHandle& file);

// Appends what is left of the file, from its offset on, to `bytes`.
Outcome readRest(std::intptr_t file, std::string& bytes);
// Writes every byte or reports why not.
Outcome writeAll(std::intptr_t file, const char* data, std::size_t size);
Outcome seekToStart(std::intptr_t file);
Outcome truncate(std::intptr_t file, std::uint64_t size);
// Asks the system to put the file's bytes on the disk.
Outcome syncFile(std::intptr_t file);
// Deletes a file; a missing one is no error.
Outcome removePath(const std::string& path);

/// Where a name leads: the entry at the end of its symbolic links.
struct LinkEnd {
  std::string path;       // the name itself, or where its links end
  bool followed = false;  // whether it leads through a link to another file
  bool exists = false;    // false: the name, or its last link, leads to nothing
  // When it exists:
  Outcome refused;          // checkReplaceable's answer for it
  std::uint64_t names = 1;  // how many names the file has (hard links)
  std::uint32_t owner = 0, group = 0, mode = 0;  // POSIX: its owner, group and mode bits
};

// Follows `path` to its end. A failure names its step in the words of replaceFile's messages:
// "write" for the look at an entry and for links that never end, "read" for reading a link.
std::optional<FileFailure> followLinks(const std::string& path, LinkEnd& end);

// Gives a new file, open or named, the owner, group and mode of the existing file `old`
// (POSIX). On Windows there is nothing to do: putInPlace carries the old file's attributes,
// access rules and creation time over.
Outcome takeOwnerAndMode(std::intptr_t file, const LinkEnd& old);
Outcome takeOwnerAndMode(const std::string& path, const LinkEnd& old);

// Puts `from`, a file of the same directory, in the place of the link's end in one step: a
// reader sees the old file or the new one.
Outcome putInPlace(const std::string& from, const LinkEnd& end);

}  // namespace tallyrep::platform
