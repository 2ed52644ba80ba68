// A whole run over two arbitrary logs, in process: runReport in a temporary board home. Every
// run must end with status 0 and no message, leave the complete report (ending with the
// trailer, every line ended by CR LF) and nothing else but the logs. The run is made three
// ways (from the node table, with the logs read in blocks of a few bytes on one thread, and
// from the sorted records), which must give the same report.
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

#include "board_home.h"
#include "fuzz_check.h"
#include "platform/process.h"
#include "run/run_driver.h"

namespace {

// The report's last lines: a blank line, the closing line indented by 23 spaces, a blank line.
const std::string TRAILER = "\r\n" + std::string(23, ' ') + " -=:{ End of Report }:=-\r\n\r\n";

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
    if (way == 1) limits.scan = tallyrep::ScanOptions{1, 7};
    if (way == 2) limits.nodeTableBudget = 0;
    std::ostringstream errors;
    const int status = tallyrep::runReport("Fuzz Board", errors, limits);
    FUZZ_CHECK(status == 0);
    // A board without either log is told of (naming its logs directory), and nothing else is.
    const std::string noLogs = "tallyrep: no logs in ";
    if ((present & 3) == 0) {
      FUZZ_CHECK(errors.str().compare(0, noLogs.size(), noLogs) == 0);
      FUZZ_CHECK(errors.str().find('\n') == errors.str().size() - 1);
    } else {
      FUZZ_CHECK(errors.str().empty());
    }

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
