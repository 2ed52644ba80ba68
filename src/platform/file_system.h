// Files as the operating system sees them. The only program code that knows the system's file
// calls lives in file_system_<platform>.cc, what is the same on every system in file_system.cc;
// everything above works with these types.
//
// Names are the program's fixed relative names, written with '\' as the directory separator;
// each implementation turns them into its own form (on POSIX, '\' becomes '/').
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyrep::platform {

/// A failed system call: the system's error number and its own words for it.
struct SystemError {
  int code = 0;
  std::string reason;
};

using Outcome = std::optional<SystemError>;  // nullopt: it worked

// The error number of an open that failed because the process may hold no more open files.
extern const int TOO_MANY_OPEN_FILES;
// Whether a failed open failed for that reason (or because the whole system holds too many).
bool outOfDescriptors(const SystemError& error);

// The name as the system wants it.
std::string nativePath(std::string_view name);
// The name as the system wants it, from the root: for messages that must say where a run of
// tallyrep looked. The name alone when the current directory cannot be told.
std::string absolutePath(std::string_view name);

/// What looking a name up found: whether it is an existing entry that is not a directory, or
/// why the system could not tell.
struct FilePresence {
  bool present = false;
  Outcome failure;  // set when the system could not tell; `present` is then false
};

// Looks a name up. Not present, without failure: nothing of that name (no such file, or a
// part of the path that is missing or no directory), a directory, an empty name or one with
// '*' or '?' (never a pattern). Any other trouble, such as a directory on the path that may
// not be searched, is a failure: a log that may exist is never taken for a missing one.
[[nodiscard]] FilePresence lookUpFile(std::string_view name);

// Deletes a regular file. A missing name is no error; a directory is left alone.
[[nodiscard]] Outcome deleteFile(std::string_view name);

// The names of the entries of the current directory that begin with `prefix` (compared byte
// for byte), "." and ".." aside, in no particular order.
[[nodiscard]] Outcome namesStartingWith(std::string_view prefix, std::vector<std::string>& names);

// Why an existing `name` cannot be replaced by a file of ours: it is a directory, something
// else that is not a regular file (a device, a pipe), or a file with no write permission bit
// (judged from its mode, so that a run as root leaves it alone too). A symbolic link is judged
// by the file it leads to. nullopt when it is absent, leads to nothing, or may be replaced.
[[nodiscard]] Outcome checkReplaceable(std::string_view name);

/// One failed step of an operation on several files: what was being done, in the words of the
/// program's messages ("create", "read", "write" or "delete"), to which file, and why.
struct FileFailure {
  std::string_view action;
  std::string name;
  SystemError error;
};
using FileOutcome = std::optional<FileFailure>;  // nullopt: it worked

// Puts the finished file `from` in the place of the file `to`, so that `to` stays what the
// board made of it:
// - A symbolic link, or a chain of them, is followed: the file at its end is replaced and the
//   links stay as they are. The new file is made beside that file first (its name and
//   ".tmp") and moved over it in one step. A link that leads to nothing gets a new file where
//   it points, as an open for writing would. A chain that never ends is a failure.
// - The new file keeps the old one's mode, owner and group as far as the system lets the
//   process set them (an ordinary user keeps the group only if he belongs to it, and becomes
//   the owner); on Windows, its attributes, access rules and creation time. Without an old
//   file it has the mode files are made with.
// - A file with more than one name (hard links) is rewritten in place, so that every name
//   shows the new bytes. That is not one step: a reader may meet a half-written file. When a
//   write fails, the old bytes are put back.
// - What checkReplaceable refuses is refused.
// On success `from` is gone. On failure the old file, the links and the file they lead to are
// as they were, and no file made here is left except one whose deletion failed, which is among
// the failures; `from` may be left, for the caller to delete.
[[nodiscard]] std::vector<FileFailure> replaceFile(std::string_view from, std::string_view to);

// A regular file open for reading. Anything else (a FIFO, a device) is refused without
// blocking, so that a pipe left under a log's name cannot hang a run, or, when asked, read as
// an empty file (a log switched off by linking it to /dev/null). A directory is always refused.
// Reading never keeps others from reading or writing the file: the mailer may hold its log
// open and go on writing while a run reads it. (Only Windows has such sharing rules; the files
// the program writes are its own until closed.)
enum class NotRegularFile { Refuse, ReadAsEmpty };

/// A regular file open for reading.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  [[nodiscard]] Outcome open(std::string_view name, NotRegularFile notRegular = NotRegularFile::Refuse);
  // Reads up to `size` bytes; 0 at the end of the file; -1 after a failure, described in `error`.
  // The file is read as long as it was when opened: bytes appended later (a mailer still
  // writing its log) are left for the next run, so that a log growing faster than it can be
  // read cannot keep a run going.
  [[nodiscard]] long read(char* buffer, std::size_t size, SystemError& error);
  // The size the file had when opened.
  std::uint64_t size() const { return size_; }
  void close();
  bool isOpen() const { return handle_ >= 0; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor or a handle; -1 when closed
  std::uint64_t size_ = 0;
  std::uint64_t remaining_ = 0;  // bytes left of the size at open
};

/// A regular file open for writing, created or emptied by open().
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closing here is best effort: a writer that must know calls close() itself.
  ~OutputFile() { static_cast<void>(close()); }

  [[nodiscard]] Outcome open(std::string_view name);
  // Writes every byte or reports why not.
  [[nodiscard]] Outcome write(const char* data, std::size_t size);
  // Asks the system to put the file's bytes on the disk.
  [[nodiscard]] Outcome sync();
  // Closes; reports a failure the system only tells at close.
  [[nodiscard]] Outcome close();
  bool isOpen() const { return handle_ >= 0; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor or a handle; -1 when closed
};

/// An exclusive hold on the current directory's work files for the whole run, so that two runs
/// started together in one board home cannot mix their files. Released when destroyed.
class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // Takes the lock without waiting. `busy` is set when another run holds it.
  [[nodiscard]] Outcome acquire(bool& busy);

 private:
  std::intptr_t handle_ = -1;  // a descriptor or a handle; -1 when closed
};

}  // namespace tallyrep::platform
