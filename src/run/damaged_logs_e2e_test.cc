// End-to-end runs on logs that a crash or a power cut has damaged: a report is still made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::runTallyrep;
using testing::TempDir;
using Names = std::vector<std::string>;

// The lines of the report that hold `text`.
std::vector<std::string> linesWith(const std::string& report, const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = report.find("\r\n", at);
    const std::string line = report.substr(at, end - at);
    if (line.find(text) != std::string::npos) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

constexpr std::size_t MiB = 1024 * 1024;

// A line longer than 4 MiB (NUL bytes, or blocks of another file) is cut to its first 4 MiB;
// the lines after it count as usual, and standard error says so once for each log.
TEST(DamagedLogs, ALineLongerThanFourMiBIsCutAndTheRunGoesOn) {
  struct Case {
    const char* what;
    std::string damage;  // the second line of the server log
    std::string warning;
  };
  const std::string session = "Mar 07 23:59 3 Authenticating 2:250/1@fidonet\r\n";
  const std::string after = "Mar 07 23:59 3 Receiving a.zip (1,000 bytes)\r\n";
  const Case cases[] = {
      {"NUL bytes with a line end", std::string(5 * MiB, '\0') + "\r\n",
       "line 2 is longer than 4 MiB; its first 4 MiB were read (1 such line)"},
      {"a CR LF split where the rest of the line is read past", std::string(4 * MiB + 1, 'x') + "\r\n",
       "line 2 is longer than 4 MiB; its first 4 MiB were read (1 such line)"},
      {"exactly 4 MiB is a whole line", std::string(4 * MiB, 'x') + "\r\n", ""},
      {"a transfer marker within the first 4 MiB counts, past them not",
       " Receiving b.zip (7 bytes)" + std::string(4 * MiB, 'y') + " Sending c.zip (8 bytes)\n" +
           std::string(6 * MiB, 'z') + "\r",
       "line 2 is longer than 4 MiB; its first 4 MiB were read (2 such lines)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("logs/server_binkp.log", session + c.damage + after);
    auto result = runTallyrep(dir.path());
    EXPECT_EQ(result.status, 0);
    // The log as the system writes its name.
    const std::string log = platform::nativePath("logs\\server_binkp.log");
    EXPECT_EQ(result.errors, c.warning.empty() ? "" : "tallyrep: " + log + ": " + c.warning + "\n");
    const std::string report = dir.read("Tallyrep.Rpt");
    const bool early = c.damage.find(" Receiving b.zip") != std::string::npos;
    EXPECT_EQ(linesWith(report, "Total Files").size(), 1u);
    EXPECT_NE(report.find(early ? "Total Files      =               2" : "Total Files      =               1"),
              std::string::npos)
        << report;
    EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
  }
}

// A work file's record holds the key and the count text of a log line, each of up to 4 MiB:
// its lines are read whatever their length. The first count and the last make the sum depend on
// the order of the records, so that the report comes from the sorted records.
TEST(DamagedLogs, KeysAndCountsOfMegabytesGoThroughTheWorkFiles) {
  for (std::size_t length : {2 * MiB, 4 * MiB - 40}) {
    SCOPED_TRACE(length);
    TempDir dir;
    dir.write("logs/server_binkp.log", " Authenticating " + std::string(length, 'N') +
                                           "\r\n Receiving (9223372036854775807" + std::string(length, 'x') +
                                           ")\r\n Receiving (-1)\r\n");
    auto result = runTallyrep(dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    const std::string report = dir.read("Tallyrep.Rpt");
    EXPECT_NE(report.find("Total BYTES      = 9,223,372,036,854,775,806"), std::string::npos);
    EXPECT_NE(report.find("Total Files      =               2"), std::string::npos);
    EXPECT_EQ(linesWith(report, std::string(20, 'N')).size(), 1u) << "one row";
    EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
  }
}

}  // namespace
}  // namespace tallyrep
