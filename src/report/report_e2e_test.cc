// The whole report from the real program, on a board whose logs directory is empty.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "testing/cp437_test_text.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

// Runs the program on a board whose logs hold no log lines and compares the written report with a
// literal list, line by line. The report is cut at each CR LF into entries without their line
// ends. The date line changes from day to day, so it is checked by its shape and then blanked
// before the comparison.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));  // an unended last line: will not match
      break;
    }
    lines.push_back(text.substr(at, end - at));
    // Steps past both CR and LF, so a text that ends in CR LF adds no extra entry: "a\r\n\r\n"
    // gives "a" and "".
    at = end + 2;
  }
  return lines;
}

TEST(Report, EmptyBoardGivesTheEmptyReport) {
  testing::TempDir board;
  board.write("logs/.keep", "");
  const testing::RunResult run = testing::runTallyrep(board.path());
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string report = board.read("Tallyrep.Rpt");
  // Without two characters the unsigned size() - 2 below would wrap round.
  ASSERT_GE(report.size(), 2u);
  // splitLines gives the same entries for "a" and "a\r\n", so the final line end is checked here.
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");

  // The first thirteen entries are the header; the 34 spaces are the centring of an empty command
  // text, (70 - 2 - 0) / 2.
  const std::vector<std::string> expected = {
      "",
      "",  // the date line, checked apart
      "",
      "                From    to  ",
      "",
      std::string(34, ' '),
      "",
      "",
      testing::cp437("╓─────────────╥──────╥────────────────────╥───────────────────╥──────╖"),
      testing::cp437("│             │ Last ├─────── Sent ───────┼──── Received ─────┤Pct of│"),
      testing::cp437("│Node Address │ Conn │   Files ┬   Bytes  │   Files ┬   Bytes │TBytes│"),
      testing::cp437("╙─────────────╨──────╨─────────╨──────────╨─────────╨─────────╨──────╜"),
      "",
      "                      0         0          0         0 ",
      "",
      testing::cp437("╘════════════════════════════════════════════════════════════════════╛"),
      "",
      "",
      testing::cp437("            ╓─────────────────────────────────────────────╖"),
      testing::cp437("            │    Total Connects   =               0       │"),
      testing::cp437("            │                                             │"),
      testing::cp437("            │    Total Files      =               0       │"),
      testing::cp437("            │                                             │"),
      testing::cp437("            │    Total Bytes SENT =               0       │"),
      testing::cp437("            │    Total Bytes RECV =               0       │"),
      testing::cp437("            │    Total BYTES      =               0       │"),
      testing::cp437("            ╙─────────────────────────────────────────────╜"),
      "",
      "                        -=:{ End of Report }:=-",
      "",
  };
  std::vector<std::string> lines = splitLines(report);
  // Equal sizes make lines[1] and the indexing in the last loop valid.
  ASSERT_EQ(lines.size(), expected.size()) << report;
  const std::string dateLine = lines[1];
  // 7 for the version, 10 spaces, 35 for the title, 7 spaces and 10 for the date; the date
  // therefore starts at index 59.
  ASSERT_EQ(dateLine.size(), 69u);
  EXPECT_EQ(dateLine.substr(0, 59), " v1.0.M           Harbor BinkD Data Transfer Report        ");
  for (std::size_t i : {59u, 60u, 62u, 63u, 65u, 66u, 67u, 68u}) EXPECT_TRUE(std::isdigit(dateLine[i])) << dateLine;
  EXPECT_EQ(dateLine[61], '-');
  EXPECT_EQ(dateLine[64], '-');
  // Matches the empty placeholder at index 1 of the expected list.
  lines[1].clear();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

}  // namespace
}  // namespace tallyrep
