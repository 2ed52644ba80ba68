// The POSIX parts of the test helpers: temporary directories and runs of the program.
#include "testing/test_support.h"
#include "testing/test_support_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyrep::testing {

namespace fs = std::filesystem;

// Runs programs as child processes and collects what they print and how they end. Each run starts
// in startProgram, which forks a child with standard error on a pipe and standard output in a
// temporary file, and returns the process id and two descriptors. waitTallyrep takes these over:
// it drains the pipe, reaps the child, then reads the file and closes both, so a started run is
// waited for once. Runs under another account differ only in the RunAccount applied between fork
// and exec.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tallyrep-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X's in place, so this is the name of the directory it made.
  path_ = pattern;
}

namespace {

// Starts one of the build's programs; a cross-built one through the emulator the build names.
RunningTallyrep startProgram(const std::string& program, const std::string& directory,
                             const std::vector<std::string>& arguments, const RunAccount& account = {},
                             int openFileLimit = 0) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  // A file, not a pipe: the output is read only after the program ends.
  std::FILE* outputStream = std::tmpfile();
  if (outputStream == nullptr) throw std::runtime_error("tmpfile failed");
  // The duplicate keeps the file open after fclose. Its close-on-exec flag is not carried over by
  // dup2, so the child's standard output survives execv.
  const int outputFile = fcntl(fileno(outputStream), F_DUPFD_CLOEXEC, 0);  // for this child alone
  std::fclose(outputStream);
  if (outputFile < 0) throw std::runtime_error("dup failed");
  std::vector<std::string> words{program};
  // The emulator becomes argv[0], the file that execv starts, and the program its first argument.
  if (std::string_view(TALLYREP_TEST_EMULATOR) != "") words.insert(words.begin(), TALLYREP_TEST_EMULATOR);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `words`, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    dup2(outputFile, STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(outputFile);
    if (account.user) {
      // Groups first: once the user is no longer root, they cannot be changed.
      if (setgroups(account.groups.size(), account.groups.data()) != 0 || setgid(account.group) != 0 ||
          setuid(*account.user) != 0) {
        // _exit skips static destructors and stdio buffers copied from the parent; a plain exit
        // here could remove the program copy that the tests still use.
        _exit(125);
      }
    }
    if (account.umask) umask(*account.umask);
    // Done after the change of user, so that the directory is tried with that account's
    // permissions.
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (openFileLimit > 0) {
      // Soft and hard limit are both set, so an unprivileged program cannot raise its limit again.
      // With 16, descriptors 0 to 15 are available, the standard three included.
      const rlimit limit{static_cast<rlim_t>(openFileLimit), static_cast<rlim_t>(openFileLimit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    // No search of PATH takes place, and a relative path would be resolved from `directory`. execv
    // returns only on failure, reported as 127.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this end open, the read loop in waitTallyrep would never see the end of
  // the pipe.
  close(pipeEnds[1]);
  return RunningTallyrep{pid, pipeEnds[0], outputFile};
}

// A copy of the program that another user can start: the build tree may lie where only its
// owner can reach it (a clone in /root, mode 700, as root). Made in a directory of its own,
// open to all, the first time a run needs it, and removed when the tests end.
class ProgramCopyForAnyUser {
 public:
  explicit ProgramCopyForAnyUser(const std::string& program) {
    std::string pattern = (fs::temp_directory_path() / "tallyrep-program-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    path_ = (directory_ / fs::path(program).filename()).string();
    fs::copy_file(program, path_);
    // mkdtemp gives access to the owner alone; others may now enter and read, but not write.
    fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~ProgramCopyForAnyUser() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  fs::path directory_;
  std::string path_;
};

}  // namespace

RunningTallyrep startTallyrep(const std::string& directory, const std::vector<std::string>& arguments) {
  return startProgram(TALLYREP_BINARY, directory, arguments);
}

RunningTallyrep startSmallTableTallyrep(const std::string& directory, int openFileLimit) {
  return startProgram(SMALL_TABLE_BINARY, directory, {}, {}, openFileLimit);
}

RunResult runTallyrepAs(const std::string& directory, const RunAccount& account,
                        const std::vector<std::string>& arguments) {
  if (!account.user) return waitTallyrep(startProgram(TALLYREP_BINARY, directory, arguments, account));
  // Made on the first call that names a user and shared by later ones; the parent makes it, with
  // its own rights.
  static const ProgramCopyForAnyUser program(TALLYREP_BINARY);
  return waitTallyrep(startProgram(program.path(), directory, arguments, account));
}

RunResult runTallyrepUnprivileged(const std::string& directory, const std::vector<std::string>& arguments) {
  return runTallyrepAs(directory, unprivilegedUser().account, arguments);
}

UnprivilegedUser unprivilegedUser() {
  if (geteuid() != 0) return UnprivilegedUser{RunAccount{}, geteuid(), getegid()};
  const struct passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  // The empty group list makes setgroups drop root's supplementary groups too.
  return UnprivilegedUser{RunAccount{uid, gid, {}, std::nullopt}, uid, gid};
}

void generateBoard(const std::string& directory, const std::string& size, unsigned seed, const std::string& shape) {
  std::vector<std::string> arguments = {directory, size, std::to_string(seed)};
  if (!shape.empty()) arguments.push_back(shape);
  // Run in the current directory, so that a relative `directory` keeps its meaning.
  RunResult result = waitTallyrep(startProgram(GENERATOR_BINARY, ".", arguments));
  if (result.status != 0) throw std::runtime_error("generate_board failed: " + result.errors);
}

RunResult waitTallyrep(RunningTallyrep running) {
  RunResult result;
  char buffer[4096];
  ssize_t got;
  // Read to the end before waitpid: a child blocked on a full pipe would never exit.
  while ((got = read(running.errorPipe, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(running.errorPipe);
  int status = 0;
  while (waitpid(static_cast<pid_t>(running.pid), &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const int outputFile = static_cast<int>(running.outputFile);
  // The child shared this file offset, so its writes left it at the end of the output.
  lseek(outputFile, 0, SEEK_SET);
  while ((got = read(outputFile, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(outputFile);
  return result;
}

}  // namespace tallyrep::testing
