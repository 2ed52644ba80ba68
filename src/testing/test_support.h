// Test helpers: temporary board homes on disk and runs of the real tallyrep binary in them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyrep::testing {

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::string_view bytes);
bool pathExists(const std::string& path);

// The report with the date at the end of its second line replaced by "MM-DD-YYYY", so that the
// reports of two runs compare equal though the day may turn between them.
std::string withoutDate(std::string report);

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  // Writes a file, making its directories.
  void write(std::string_view relative, std::string_view bytes) const;
  std::string read(std::string_view relative) const { return readFileBytes(*this / relative); }
  bool exists(std::string_view relative) const { return pathExists(*this / relative); }
  // The names in the directory itself, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

/// Makes `directory` the current directory until destroyed, for code that works with the
/// program's fixed relative names.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& directory);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

/// How a run of the program ended.
struct RunResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string errors;  // what it wrote on standard error
  std::string output;  // what it wrote on standard output, line ends given as in `errors`
};

// Runs the tallyrep binary with `directory` as its current directory. On Windows the
// arguments are joined by single spaces into the command line as they are, unquoted, since
// the program reads that line itself; line ends in `errors` and `output` are given as LF
// alone. Standard output goes to a deleted file in the temporary directory, not `directory`.
RunResult runTallyrep(const std::string& directory, const std::vector<std::string>& arguments = {});

// POSIX only: the same as a user whom file permissions bind. A test run by root starts the
// program as user and group 65534 ("nobody"), which must be able to reach `directory` (not the
// program: see runTallyrepAs); status 125 tells that the privileges could not be dropped, 126
// that the directory was out of reach.
RunResult runTallyrepUnprivileged(const std::string& directory, const std::vector<std::string>& arguments = {});

/// The same, without waiting: the caller waits with waitTallyrep. RunningTallyrep holds the
/// system's identifiers of the running program, of the reading end of its standard error and
/// of the file of its standard output: a process id and descriptors on POSIX, handles on Windows.
struct RunningTallyrep {
  std::intptr_t pid = -1;
  std::intptr_t errorPipe = -1;
  std::intptr_t outputFile = -1;
};
RunningTallyrep startTallyrep(const std::string& directory, const std::vector<std::string>& arguments = {});
RunResult waitTallyrep(RunningTallyrep running);

// POSIX only: starts tallyrep with a node table of 64 KiB (src/testing/small_table_main.cc),
// whose node table spills on a board of a few megabytes that names many addresses (the generator's
// "addresses" shape); with `openFileLimit`, the process may hold no more descriptors than that.
RunningTallyrep startSmallTableTallyrep(const std::string& directory, int openFileLimit = 0);

// Writes generated logs of about `size` bytes (the generator's SIZE, e.g. "20M") into `directory`,
// of the generator's default shape or of `shape` (such as "addresses").
void generateBoard(const std::string& directory, const std::string& size, unsigned seed = 1,
                   const std::string& shape = "");

}  // namespace tallyrep::testing
