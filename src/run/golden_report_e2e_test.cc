// Golden boards: the real program on board homes whose reports are kept beside their logs.
// A board directory holds logs/, the command-line arguments (arguments, one per line) and the
// expected report (expected.Rpt). Every byte must match except the date at the end of the
// second line, which is checked for its form and for today's local date instead.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

namespace fs = std::filesystem;

const std::string SOURCE_DIR = TALLYREP_SOURCE_DIR;

std::vector<std::string> goldenBoards() {
  std::vector<std::string> boards{SOURCE_DIR + "/examples/board"};
  for (const auto& entry : fs::directory_iterator(SOURCE_DIR + "/tests/boards")) boards.push_back(entry.path().string());
  return boards;
}

std::vector<std::string> readArguments(const std::string& board) {
  std::vector<std::string> arguments;
  std::istringstream lines(testing::readFileBytes(board + "/arguments"));
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  return arguments;
}

std::string todayText() {
  std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", std::localtime(&now));
  return text;
}

// The report with the date of its second line replaced by "MM-DD-YYYY".
std::string withoutDate(const std::string& report, std::string* date) {
  const std::size_t lineStart = report.find("\r\n") + 2;
  const std::size_t lineEnd = report.find("\r\n", lineStart);
  if (lineEnd == std::string::npos || lineEnd - lineStart != 69) return report;
  if (date) *date = report.substr(lineEnd - 10, 10);
  return report.substr(0, lineEnd - 10) + "MM-DD-YYYY" + report.substr(lineEnd);
}

TEST(GoldenReport, EveryBoardGetsItsExpectedReportByteForByte) {
  for (const std::string& board : goldenBoards()) {
    SCOPED_TRACE(board);
    testing::TempDir home;
    fs::copy(board + "/logs", home / "logs", fs::copy_options::recursive);
    const std::string before = todayText();
    auto result = testing::runTallyrep(home.path(), readArguments(board));
    const std::string after = todayText();
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");

    std::string date;
    const std::string report = withoutDate(home.read("Tallyrep.Rpt"), &date);
    EXPECT_TRUE(date == before || date == after) << "the date line shows " << date;
    EXPECT_EQ(report, withoutDate(testing::readFileBytes(board + "/expected.Rpt"), nullptr));
  }
}

// The report of a run in `home` with `limits`, without its date.
std::string reportOfRun(const testing::TempDir& home, const RunLimits& limits, const std::string& commandTail = "Board") {
  testing::ScopedCurrentDirectory inside(home.path());
  std::ostringstream errors;
  EXPECT_EQ(runReport(commandTail, errors, limits), 0) << errors.str();
  EXPECT_EQ(errors.str(), "");
  return withoutDate(testing::readFileBytes("Tallyrep.Rpt"), nullptr);
}

// Every report with a transfer made from the sorted records.
RunLimits sortedRecords() {
  RunLimits limits;
  limits.nodeTableBudget = 0;
  return limits;
}

// Every log read in blocks of a few lines, on two threads.
RunLimits smallBlocks() {
  RunLimits limits;
  limits.scan.blockSize = 100;
  return limits;
}

// The run's other ways of making the report give the same bytes: every log read in small
// blocks, and the records path through the work files.
TEST(GoldenReport, EveryWayOfMakingTheReportGivesTheSameBytes) {
  const RunLimits ways[] = {smallBlocks(), sortedRecords()};
  for (const std::string& board : goldenBoards()) {
    std::string commandTail;
    for (const std::string& argument : readArguments(board)) commandTail += (commandTail.empty() ? "" : " ") + argument;
    for (const RunLimits& limits : ways) {
      SCOPED_TRACE(board + (limits.nodeTableBudget == 0 ? ", from the sorted records" : ", in small blocks"));
      testing::TempDir home;
      fs::copy(board + "/logs", home / "logs", fs::copy_options::recursive);
      EXPECT_EQ(reportOfRun(home, limits, commandTail),
                withoutDate(testing::readFileBytes(board + "/expected.Rpt"), nullptr));
      EXPECT_EQ(home.entries(), (std::vector<std::string>{"Tallyrep.Rpt", "logs"}));
    }
  }
}

// A log read in blocks: what a block needs from the lines before it (the open session, the
// month, the byte total, a 0x1A that ended the log) it gets. The block edges are moved over
// every byte of the lines by lines of noise put in front.
TEST(GoldenReport, WhereverTheBlocksEndTheReportIsThatOfTheWholeLog) {
  struct Board {
    const char* what;
    std::string serverTail;  // after the noise
    std::string pollTail;
  };
  const std::string session = "Mar 07 23:59 3 Authenticating 2:250/1@fidonet\r\n";
  const Board boards[] = {
      {"transfers of the first half's session in the second", session +
       "Mar 07 23:59 3 Receiving a.zip (1,000 bytes)\r\nMar 07 23:59 3 Sending b.zip (2,000 bytes)\r\n"
       "Mar 07 23:59 3 Receiving c.zip (3,000 bytes)\r\nMar 08 00:10 3 Authenticating 2:250/2@fidonet\r\n"
       "Mar 08 00:10 3 Sending d.zip (4,000 bytes)\r\n",
       ""},
      {"a session line without a month, CR alone and LF alone", session +
       "Mar 07 23:59 3 Receiving a.zip (1,000 bytes)\r\r\nxxx 08 00:10 3 Authenticating 2:250/2@fidonet\n"
       "\r\nxxx 08 00:10 3 Sending d.zip (4,000 bytes)\r",
       "Mar 09 01:00 Receiving e.zip (5 bytes)\r\nxxx 09 01:00 Polling BINKP node 2:250/3@fidonet\r\n"
       "Mar 09 01:00 Sending f.zip (6 bytes)\r\n"},
      {"counts that are not whole numbers", session +
       "Mar 07 23:59 3 Receiving a.zip (2.5 bytes)\r\nMar 07 23:59 3 Receiving b.zip (1.5 bytes)\r\n"
       "Mar 07 23:59 3 Receiving c.zip (7 bytes)\r\n",
       "Mar 09 01:00 Polling BINKP node 2:250/3@fidonet\r\nMar 09 01:00 Sending f.zip (0.5 bytes)\r\n"},
      {"a 0x1A in the first half ends the log", session +
       "Mar 07 23:59 3 Receiving a.zip (1,000 bytes)\r\n\x1A"
       "Mar 07 23:59 3 Receiving b.zip (2,000 bytes)\r\nMar 08 00:10 3 Authenticating 2:250/2@fidonet\r\n"
       "Mar 08 00:10 3 Sending d.zip (4,000 bytes)\r\n",
       ""},
      {"no session at all", "Mar 07 23:59 3 Receiving a.zip (1,000 bytes)\r\nMar 07 23:59 3 Sending b.zip (3 bytes)\r\n",
       "Mar 07 23:59 Receiving a.zip (1,000 bytes)\r\n"},
  };
  for (const Board& board : boards) {
    for (std::size_t noise = 0; noise < 160; noise += 3) {
      SCOPED_TRACE(std::string(board.what) + ", noise " + std::to_string(noise));
      testing::TempDir home;
      const std::string padding = "Mar 07 23:58 3 " + std::string(noise, 'x') + "\r\n";
      home.write("logs/server_binkp.log", padding + board.serverTail);
      if (!board.pollTail.empty()) home.write("logs/fidopoll.log", "Mar 09 00:00 " + std::string(noise, 'y') + "\n" + board.pollTail);
      const std::string fromRecords = reportOfRun(home, sortedRecords());
      ASSERT_EQ(reportOfRun(home, smallBlocks()), fromRecords);
    }
  }
}

// What the poll log's lines take from the server log's: each board gives the report of the
// passes made one after the other (from the sorted records).
TEST(GoldenReport, ThePollPassBesideTheServerPassGivesWhatItWouldAfterIt) {
  const std::string server = "Mar 07 23:59 3 Authenticating 2:250/1@fidonet\r\n"
                             "Mar 07 23:59 3 Receiving a.zip (1,000 bytes)\r\n";
  struct Board {
    const char* what;
    std::string serverLog;  // none when empty
    std::string pollLog;
  };
  const Board boards[] = {
      {"a poll session before any month name takes the server log's month", server,
       "xxx 08 02:00 Polling BINKP node 2:250/2@fidonet\r\n"
       "xxx 08 02:00 Sending b.zip (5 bytes)\r\n"},
      {"a count that is not a whole number is rounded on the server log's total", server,
       "Mar 08 02:00 Polling BINKP node 2:250/2@fidonet\r\n"
       "Mar 08 02:00 Sending b.zip (2.5 bytes)\r\n"
       "Mar 08 02:00 Sending c.zip (1.5 bytes)\r\n"},
      {"poll counts that reach the bound from the server log's total",
       "Mar 07 23:59 3 Authenticating 2:250/1@fidonet\r\n"
       "Mar 07 23:59 3 Receiving a.zip (9,223,372,036,854,775,000 bytes)\r\n",
       "Mar 08 02:00 Polling BINKP node 2:250/2@fidonet\r\n"
       "Mar 08 02:00 Sending b.zip (1,000 bytes)\r\n"
       "Mar 08 02:00 Sending c.zip (-1,000 bytes)\r\n"},
      {"no server sessions: the first stamp is the poll log's",
       "Mar 07 23:59 3 Incoming connection\r\n",
       "Mar 08 02:00 Polling BINKP node 2:250/2@fidonet\r\n"
       "Mar 08 02:00 Sending b.zip (7 bytes)\r\n"},
      {"a server log ending in a blank line: the last stamp is the poll log's", server + "\r\n",
       "Mar 08 02:00 Polling BINKP node 2:250/2@fidonet\r\n"
       "Mar 09 02:00 Sending b.zip (7 bytes)\r\n"},
      {"no server log", "",
       "n/a 08 02:00 Polling BINKP node 2:250/2@fidonet\r\n"
       "Mar 08 02:00 Sending b.zip (7 bytes)\r\n"},
  };
  for (const Board& board : boards) {
    SCOPED_TRACE(board.what);
    testing::TempDir home;
    if (!board.serverLog.empty()) home.write("logs/server_binkp.log", board.serverLog);
    home.write("logs/fidopoll.log", board.pollLog);
    const std::string fromRecords = reportOfRun(home, sortedRecords());
    EXPECT_EQ(reportOfRun(home, RunLimits()), fromRecords);
    EXPECT_EQ(reportOfRun(home, smallBlocks()), fromRecords);
  }
}

// Counts of both signs past the 64-bit range in one node: their saturating sum depends on the
// order of the sorted records. The node table says so, and the report comes from the sorted
// records.
TEST(GoldenReport, SumsThatDependOnTheOrderOfTheRecordsComeFromTheSortedRecords) {
  testing::TempDir home;
  home.write("logs/server_binkp.log",
             "Mar 07 23:59 3 Authenticating 2:250/1@fidonet\r\n"
             "Mar 07 23:59 3 Receiving a.zip (+9223372036854775807 bytes)\r\n"
             "Mar 07 23:59 3 Receiving b.zip (-5 bytes)\r\n"
             "Mar 07 23:59 3 Receiving c.zip (+10 bytes)\r\n");
  std::string reports[2];
  for (int way = 0; way < 2; ++way) {
    testing::ScopedCurrentDirectory inside(home.path());
    std::ostringstream errors;
    ASSERT_EQ(runReport("Board", errors, way == 0 ? RunLimits() : sortedRecords()), 0) << errors.str();
    reports[way] = withoutDate(home.read("Tallyrep.Rpt"), nullptr);
  }
  EXPECT_EQ(reports[0], reports[1]);
  // In record order "+10", "+9223372036854775807", "-5": the bound, then 5 below it.
  EXPECT_NE(reports[0].find("9,223,372,036,854,775,802"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace tallyrep
