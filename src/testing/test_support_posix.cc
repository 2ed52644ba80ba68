// The POSIX parts of the test helpers: temporary directories and runs of the program.
#include "testing/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyrep::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tallyrep-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// The user and group "nobody" has on most systems.
constexpr uid_t UNPRIVILEGED_ID = 65534;

// Starts one of the build's programs; a cross-built one through the emulator the build names.
RunningTallyrep startProgram(const std::string& program, const std::string& directory,
                             const std::vector<std::string>& arguments, bool unprivileged = false) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words{program};
  if (std::string_view(TALLYREP_TEST_EMULATOR) != "") words.insert(words.begin(), TALLYREP_TEST_EMULATOR);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(UNPRIVILEGED_ID) != 0 || setuid(UNPRIVILEGED_ID) != 0)) {
      _exit(125);
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  return RunningTallyrep{pid, pipeEnds[0]};
}

}  // namespace

RunningTallyrep startTallyrep(const std::string& directory, const std::vector<std::string>& arguments) {
  return startProgram(TALLYREP_BINARY, directory, arguments);
}

RunResult runTallyrepUnprivileged(const std::string& directory, const std::vector<std::string>& arguments) {
  return waitTallyrep(startProgram(TALLYREP_BINARY, directory, arguments, true));
}

void generateBoard(const std::string& directory, const std::string& size, unsigned seed) {
  RunResult result = waitTallyrep(startProgram(GENERATOR_BINARY, ".", {directory, size, std::to_string(seed)}));
  if (result.status != 0) throw std::runtime_error("generate_board failed: " + result.errors);
}

RunResult waitTallyrep(RunningTallyrep running) {
  RunResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(running.errorPipe, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(running.errorPipe);
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace tallyrep::testing
