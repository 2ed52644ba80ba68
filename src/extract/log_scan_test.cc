#include "extract/log_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

constexpr std::string_view SERVER_LOG = "logs/server_binkp.log";
constexpr std::string_view POLL_LOG = "logs/fidopoll.log";

// What the scan leaves behind when run over a board directory: the records it wrote, what it
// found, and its failures.
struct ScanResult {
  std::string records;
  GrandTotals totals;
  std::string firstStamp;
  std::string lastStamp;
  std::vector<std::string> failures;
};

// Scans the board with `options`, and again with one line a block (every line a block edge,
// folded from as many blocks as there are lines) on one thread and on two: the three must agree.
ScanResult scanBoard(const TempDir& board) {
  ScopedCurrentDirectory home(board.path());
  ScanResult results[3];
  const ScanOptions ways[] = {ScanOptions(), ScanOptions{1, 1}, ScanOptions{2, 1}};
  for (int way = 0; way < 3; ++way) {
    ScanResult& result = results[way];
    LineWriter writer;
    writer.openInMemory(result.records);
    TransferRecordWriter records(writer);
    FailureLog failures;
    const ScanFindings found = scanLogs(records, failures, ways[way]);
    result.totals = found.totals;
    result.firstStamp = found.firstStamp;
    result.lastStamp = found.lastStamp;
    result.failures = failures.messages();
  }
  for (int way = 1; way < 3; ++way) {
    EXPECT_EQ(results[way].records, results[0].records) << "way " << way;
    EXPECT_EQ(results[way].totals.connects, results[0].totals.connects) << "way " << way;
    EXPECT_EQ(results[way].totals.totalBytes, results[0].totals.totalBytes) << "way " << way;
    EXPECT_EQ(results[way].firstStamp, results[0].firstStamp) << "way " << way;
    EXPECT_EQ(results[way].lastStamp, results[0].lastStamp) << "way " << way;
    EXPECT_EQ(results[way].failures, results[0].failures) << "way " << way;
  }
  return results[0];
}

// Joins lines with CR LF after each, as the mailer writes them on Windows.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

TEST(LogScan, ServerSessionsBecomeKeyedRecords) {
  TempDir board;
  board.write(SERVER_LOG, crlf({
                              "Mar 03 00:12 1 Incoming connection from 203.0.113.45:50312",
                              "Mar 03 00:12 1 Remote system: The Lighthouse BBS",
                              "Mar 03 00:12 1 Authenticating 2:250/1@fidonet 2:250/0@fidonet",
                              "Mar 03 00:12 1 Password protected session",
                              "Mar 03 00:12 1 Receiving 6540a1b2.pkt (3,412 bytes)",
                              "Mar 03 00:12 1 Received 6540a1b2.pkt: 3,412 bytes, 3,412 CPS",
                              "Mar 03 00:13 1 Receiving 00fa0001.mo0 (18,224 bytes)",
                              "Mar 03 00:13 1 Sending 00ff00aa.su0 (2,048 bytes)",
                              "Mar 03 00:13 1 Session ended, 2 files received, 1 file sent",
                              "Mar 04 14:02 2 Incoming connection from 198.51.100.7:40022",
                              "Mar 04 14:02 2 Unsecured session with 2:5020/9999@fidonet",
                              "Mar 04 14:02 2 Receiving 12ab34cd.pkt (1,024 bytes)",
                              "Mar 04 14:03 2 Session ended, 1 file received",
                          }));
  ScanResult scan = scanBoard(board);
  EXPECT_EQ(scan.records,
            crlf({
                "2:250/1  03 03           Recv 3412",
                "2:250/1  03 03           Recv 18224",
                "2:250/1  03 03           Sent 2048",
                "Unsecured  03 04         Recv 1024",
            }));
  EXPECT_EQ(scan.totals.connects, 2);
  EXPECT_EQ(scan.totals.totalBytes, 3412 + 18224 + 2048 + 1024);
  EXPECT_EQ(scan.firstStamp, "Mar 03 00:12");
  EXPECT_EQ(scan.lastStamp, "Mar 04 14:03");
  EXPECT_TRUE(scan.failures.empty());
}

TEST(LogScan, PollSessionsAndLfOnlyLines) {
  TempDir board;
  // A log from a Linux board: lines end with LF alone.
  board.write(POLL_LOG,
              "Mar 08 02:00 Polling BINKP node 2:250/1@fidonet (binkp.example.net)\n"
              "Mar 08 02:00 Connected to 203.0.113.45:24554\n"
              "Mar 08 02:00 Sending 00fa0001.tu1 (12,345 bytes)\n"
              "Mar 08 02:01 Receiving 6541ff00.pkt (512 bytes)\n"
              "Mar 08 02:01 Session ended\n"
              "Mar 08 03:00 Polling BINKP node 1:229/426@fidonet (bbs.example.org)\n"
              "Mar 08 03:00 Cannot connect: connection refused\n");
  ScanResult scan = scanBoard(board);
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 08           Sent 12345",
                              "2:250/1  03 08           Recv 512",
                          }));
  // A call that never connected still counts as a session.
  EXPECT_EQ(scan.totals.connects, 2);
  EXPECT_EQ(scan.totals.totalBytes, 12857);
  // Only the poll log exists: it gives both stamps.
  EXPECT_EQ(scan.firstStamp, "Mar 08 02:00");
  EXPECT_EQ(scan.lastStamp, "Mar 08 03:00");
  EXPECT_TRUE(scan.failures.empty());
}

TEST(LogScan, TransfersBeforeAnySessionGetTheFallbackKey) {
  TempDir board;
  board.write(SERVER_LOG, crlf({
                              "Mar 03 00:10 1 Receiving early.pkt (10 bytes)",
                              "Mar 03 00:12 1 Authenticating 2:250/1@fidonet",
                              "Mar 03 00:12 1 Receiving late.pkt (20 bytes)",
                          }));
  // The server log ended inside a session of 2:250/1; the poll log starts afresh.
  board.write(POLL_LOG, crlf({
                            "Mar 08 02:00 Sending stray.pkt (30 bytes)",
                            "Mar 08 02:00 Polling BINKP node 1:229/426@fidonet (bbs.example.org)",
                            "Mar 08 02:01 Sending 00fa0001.tu1 (40 bytes)",
                        }));
  ScanResult scan = scanBoard(board);
  EXPECT_EQ(scan.records, crlf({
                              "Unknown n/a ..           Recv 10",
                              "2:250/1  03 03           Recv 20",
                              "Unknown n/a ..           Sent 30",
                              "1:229/426  03 08         Sent 40",
                          }));
  EXPECT_EQ(scan.totals.totalBytes, 100);
}

TEST(LogScan, EveryMarkerOfALineCountsInOrder) {
  TempDir board;
  board.write(SERVER_LOG, crlf({
                              // Session and transfer on one line: counted first, then recorded under it.
                              "Mar 03 00:12 1 Authenticating 2:250/1 Receiving a.pkt (1 bytes)",
                              // Both transfer markers: the received file first.
                              "Mar 03 00:12 1 Sending b.pkt (2 bytes) Receiving c.pkt (3 bytes)",
                              // Both session markers: two sessions, and the unsecured one holds the key.
                              "Mar 04 09:00 2 Authenticating 2:250/5 Unsecured session",
                              "Mar 04 09:00 2 Receiving d.pkt (4 bytes)",
                          }));
  ScanResult scan = scanBoard(board);
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 03           Recv 1",
                              "2:250/1  03 03           Recv 2",
                              "2:250/1  03 03           Sent 2",
                              "Unsecured  03 04         Recv 4",
                          }));
  EXPECT_EQ(scan.totals.connects, 3);
  EXPECT_EQ(scan.totals.totalBytes, 9);
}

TEST(LogScan, MonthIsCarriedFromOneLogIntoTheOther) {
  TempDir board;
  board.write(SERVER_LOG, crlf({
                              "MAR 02 00:00 1 Authenticating 2:250/1",  // no month recognised yet
                              "Mar 02 00:00 1 Sending a.pkt (1 bytes)",
                              "Apr 03 00:12 1 Authenticating 2:250/5",
                              "Apr 03 00:12 1 Sending b.pkt (1 bytes)",
                          }));
  board.write(POLL_LOG, crlf({
                            "APR 09 02:00 Polling BINKP node 1:229/426",
                            "APR 09 02:00 Receiving c.pkt (1 bytes)",
                        }));
  ScanResult scan = scanBoard(board);
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  02              Sent 1",
                              "2:250/5  04 03           Sent 1",
                              "1:229/426  04 09         Recv 1",
                          }));
  EXPECT_EQ(scan.firstStamp, "MAR 02 00:00");
}

TEST(LogScan, LastStampRules) {
  struct Case {
    const char* name;
    std::optional<std::string> server;
    std::optional<std::string> poll;
    std::string firstStamp;
    std::string lastStamp;
  };
  const std::string serverLog = crlf({"Mar 03 00:12 1 Authenticating 2:250/1", "Mar 03 00:14 1 Session ended"});
  const std::string pollLog = crlf({"Mar 08 02:00 Polling BINKP node 2:250/1", "Mar 08 02:05 Session ended"});
  const Case cases[] = {
      {"server gives the last stamp even though the poll log runs later", serverLog, pollLog, "Mar 03 00:12",
       "Mar 03 00:14"},
      {"blank last server line", serverLog + "\r\n", pollLog, "Mar 03 00:12", "Mar 08 02:05"},
      {"empty server log", std::string(), pollLog, "Mar 08 02:00", "Mar 08 02:05"},
      {"server log without session", crlf({"Mar 01 00:00 1 Listening"}), pollLog, "Mar 08 02:00", "Mar 01 00:00"},
      {"empty poll log", serverLog, std::string(), "Mar 03 00:12", "Mar 03 00:14"},
      {"empty poll log after a blank server line", serverLog + "\r\n", std::string(), "Mar 03 00:12", ""},
      {"short last line", serverLog + "Mar 03\r\n", std::nullopt, "Mar 03 00:12", "Mar 03"},
      {"no logs", std::nullopt, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    TempDir board;
    if (c.server) board.write(SERVER_LOG, *c.server);
    if (c.poll) board.write(POLL_LOG, *c.poll);
    ScanResult scan = scanBoard(board);
    EXPECT_EQ(scan.firstStamp, c.firstStamp) << c.name;
    EXPECT_EQ(scan.lastStamp, c.lastStamp) << c.name;
  }
}

TEST(LogScan, ByteTotalTakesEachCountsLeadingNumber) {
  TempDir board;
  board.write(SERVER_LOG, crlf({
                              "Mar 03 00:12 1 Authenticating 2:250/1",
                              // A 3 GB file, as the mailer's 32-bit counter prints it.
                              "Mar 03 00:12 1 Receiving huge.iso (-1,294,967,296 bytes)",
                              "Mar 03 00:20 1 Receiving a(1).zip (100 bytes)",
                              "Mar 03 00:21 1 Receiving x.pkt (5 KB)",
                              "Mar 03 00:22 1 Receiving y.pkt",
                              "Mar 03 00:23 1 Sending z.pkt (2.5 bytes)",
                          }));
  ScanResult scan = scanBoard(board);
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 03           Recv -1294967296",
                              "2:250/1  03 03           Recv 100",
                              "2:250/1  03 03           Recv 5 KB)",
                              "2:250/1  03 03           Recv 0",
                              "2:250/1  03 03           Sent 2.5",
                          }));
  // Each sum is rounded to the nearest integer, ties to even: -1294967191 + 2.5 = -1294967188.5
  // becomes -1294967188.
  EXPECT_EQ(scan.totals.totalBytes, -1294967188LL);
}

TEST(LogScan, SumsPastThirtyTwoBitsAndBeyondSixtyFour) {
  TempDir board;
  board.write(SERVER_LOG, crlf({
                              "Mar 03 00:12 1 Authenticating 2:250/1",
                              "Mar 03 00:12 1 Receiving a.iso (2,147,483,647 bytes)",
                              "Mar 03 00:12 1 Receiving b.iso (2,147,483,647 bytes)",
                          }));
  EXPECT_EQ(scanBoard(board).totals.totalBytes, 4294967294LL);

  board.write(SERVER_LOG, crlf({
                              "Mar 03 00:12 1 Receiving a (1e30 bytes)",
                              "Mar 03 00:12 1 Receiving b (1 bytes)",
                          }));
  EXPECT_EQ(scanBoard(board).totals.totalBytes, std::numeric_limits<std::int64_t>::max());

  board.write(SERVER_LOG, crlf({"Mar 03 00:12 1 Receiving a (-1e30 bytes)"}));
  EXPECT_EQ(scanBoard(board).totals.totalBytes, std::numeric_limits<std::int64_t>::min());
}

TEST(LogScan, MissingAndUnreadableLogs) {
  {
    // A directory under a log's name is no log: skipped without a failure.
    TempDir board;
    board.write("logs/server_binkp.log/inside", "x");
    board.write(POLL_LOG, crlf({"Mar 08 02:00 Polling BINKP node 2:250/1", "Mar 08 02:00 Sending a (7 bytes)"}));
    ScanResult scan = scanBoard(board);
    EXPECT_TRUE(scan.failures.empty());
    EXPECT_EQ(scan.records, crlf({"2:250/1  03 08           Sent 7"}));
  }
  {
    // A pipe under a log's name is a log switched off: it reads, without blocking, as one
    // without lines.
    TempDir board;
    board.write(POLL_LOG, crlf({"Mar 08 02:00 Polling BINKP node 2:250/1", "Mar 08 02:05 Session ended"}));
    ASSERT_EQ(mkfifo((board / SERVER_LOG).c_str(), 0600), 0);
    ScanResult scan = scanBoard(board);
    EXPECT_TRUE(scan.failures.empty());
    EXPECT_EQ(scan.totals.connects, 1);
    EXPECT_EQ(scan.firstStamp, "Mar 08 02:00");
    EXPECT_EQ(scan.lastStamp, "Mar 08 02:05");
  }
}

}  // namespace
}  // namespace tallyrep
