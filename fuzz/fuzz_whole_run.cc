// A whole run over two arbitrary logs, in process: runReport in a temporary board home. Every
// run must end with status 0 and no message, leave the complete report (ending with the
// trailer, every line ended by CR LF) and nothing else but the logs. The run is made three
// ways (from the node tables, with every log cut in two halves scanned at once, and the long
// way through the sorted records), which must give the same report.
//
// Input: byte 0 says which logs exist (bit 0 the server log, bit 1 the poll log), bytes 1-2 where
// the rest is split between the server log and the poll log.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "run/run_driver.h"

namespace {

// The report's last lines: a blank line, the closing line indented by 23 spaces, a blank line.
const std::string TRAILER = "\r\n" + std::string(23, ' ') + " -=:{ End of Report }:=-\r\n\r\n";

void writeFile(const char* path, std::string_view bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string readFile(const char* path) {
  std::string bytes;
  FILE* in = std::fopen(path, "rb");
  FUZZ_CHECK(in != nullptr);
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
  std::fclose(in);
  return bytes;
}

std::set<std::string> entries(const char* directory) {
  std::set<std::string> names;
  DIR* dir = ::opendir(directory);
  FUZZ_CHECK(dir != nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// The board home: a directory of its own, in memory where the system offers it, removed at
// exit. Runs enter it and leave it again, since libFuzzer names its files relative to the
// directory it was started in.
std::string boardHome;

void removeBoardHome() {
  ::unlink((boardHome + "/logs/server_binkp.log").c_str());
  ::unlink((boardHome + "/logs/fidopoll.log").c_str());
  ::unlink((boardHome + "/Tallyrep.Rpt").c_str());
  ::rmdir((boardHome + "/logs").c_str());
  ::rmdir(boardHome.c_str());
}

void makeBoardHome() {
  if (!boardHome.empty()) return;
  std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  pattern += "/tallyrep-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  boardHome = pattern;
  FUZZ_CHECK(::mkdir((boardHome + "/logs").c_str(), 0755) == 0);
  std::atexit(removeBoardHome);
}

// The current directory is the board home while it lives.
class InBoardHome {
 public:
  InBoardHome() : previous_(::open(".", O_RDONLY | O_DIRECTORY)) {
    FUZZ_CHECK(previous_ >= 0);
    FUZZ_CHECK(::chdir(boardHome.c_str()) == 0);
  }
  ~InBoardHome() {
    FUZZ_CHECK(::fchdir(previous_) == 0);
    ::close(previous_);
  }

 private:
  int previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  makeBoardHome();
  InBoardHome inBoardHome;
  const unsigned present = data[0];
  const std::size_t split = (data[1] | (data[2] << 8)) % (size - 2);
  const std::string_view logs(reinterpret_cast<const char*>(data) + 3, size - 3);

  ::unlink("logs/server_binkp.log");
  ::unlink("logs/fidopoll.log");
  if (present & 1) writeFile("logs/server_binkp.log", logs.substr(0, split));
  if (present & 2) writeFile("logs/fidopoll.log", logs.substr(split));

  std::string reports[3];
  for (int way = 0; way < 3; ++way) {
    tallyrep::RunLimits limits;
    if (way == 1) limits.splitSize = 1;
    if (way == 2) limits.nodeTableBudget = 0;
    std::ostringstream errors;
    const int status = tallyrep::runReport("Fuzz Board", errors, limits);
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(errors.str().empty());

    const std::string report = readFile("Tallyrep.Rpt");
    FUZZ_CHECK(report.size() > TRAILER.size());
    FUZZ_CHECK(report.compare(report.size() - TRAILER.size(), TRAILER.size(), TRAILER) == 0);
    for (std::size_t i = 0; i < report.size(); ++i) {
      if (report[i] == '\r') FUZZ_CHECK(i + 1 < report.size() && report[i + 1] == '\n');
      if (report[i] == '\n') FUZZ_CHECK(i > 0 && report[i - 1] == '\r');
    }
    FUZZ_CHECK(entries(".") == (std::set<std::string>{"Tallyrep.Rpt", "logs"}));
    // The date at the end of the second line may turn at midnight between the runs.
    const std::size_t secondLineEnd = report.find("\r\n", report.find("\r\n") + 2);
    FUZZ_CHECK(secondLineEnd != std::string::npos && secondLineEnd >= 10);
    reports[way] = report.substr(0, secondLineEnd - 10) + report.substr(secondLineEnd);
  }
  FUZZ_CHECK(reports[0] == reports[1]);
  FUZZ_CHECK(reports[0] == reports[2]);
  return 0;
}
