// The log scan on small boards, on every platform: each board is scanned four ways (blocks of
// the usual size on the usual threads, and a block for every line on one thread, on two and on
// the most), each into a sink that takes every transfer and into one that takes sums, and all
// must agree with the reference (scan_reference.h) and with what each test expects.
#include "extract/log_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract/scan_reference.h"
#include "platform/file_system.h"
#include "run/failure_log.h"
#include "testing/fault_plan.h"
#include "testing/summed_transfers.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

constexpr std::string_view SERVER_LOG = "logs/server_binkp.log";
constexpr std::string_view POLL_LOG = "logs/fidopoll.log";

// A board's two logs; a log without bytes does not exist.
struct Logs {
  std::optional<std::string> server = std::nullopt;
  std::optional<std::string> poll = std::nullopt;
};

// What a scan hands out and finds.
struct ScanResult {
  std::vector<Transfer> transfers;
  std::string records;  // the transfers as the records file holds them
  std::vector<KeySums> sums;  // the transfers as runs of one key, summed
  std::int64_t connects;
  std::int64_t totalBytes;
  std::string firstStamp;
  std::string lastStamp;
  std::size_t logsFound;
  std::vector<std::string> failures;  // as the driver words them
  std::vector<std::string> warnings;
};

ScanResult resultOf(const ScanFindings& found) {
  FailureLog failures;
  failures.note(found.failures);
  return ScanResult{{}, "", {}, found.connects, found.totalBytes, found.firstStamp, found.lastStamp, found.logsFound,
                    failures.messages(), found.warnings};
}

ScanResult resultOf(const TransferList& transfers, const ScanFindings& found) {
  ScanResult result = resultOf(found);
  result.transfers = transfers.transfers;
  result.records = transfers.records();
  result.sums = sumsOfRuns(transfers.transfers);
  return result;
}

// Of a scan into a sink that takes sums, which has no transfers to compare but their sums.
ScanResult resultOf(const SummedTransferList& transfers, const ScanFindings& found) {
  ScanResult result = resultOf(found);
  result.sums = transfers.runs;
  return result;
}

void expectSame(const ScanResult& result, const ScanResult& expected, const std::string& what, bool summed) {
  if (!summed) {
    EXPECT_EQ(result.records, expected.records) << what;
    EXPECT_EQ(result.transfers, expected.transfers) << what << " (the counts handed with the texts)";
  }
  EXPECT_TRUE(result.sums == expected.sums) << what << " (the transfers summed by runs of one key)";
  EXPECT_EQ(result.connects, expected.connects) << what;
  EXPECT_EQ(result.totalBytes, expected.totalBytes) << what;
  EXPECT_EQ(result.logsFound, expected.logsFound) << what;
  EXPECT_EQ(result.firstStamp, expected.firstStamp) << what;
  EXPECT_EQ(result.lastStamp, expected.lastStamp) << what;
  EXPECT_EQ(result.failures, expected.failures) << what;
  EXPECT_EQ(result.warnings, expected.warnings) << what;
}

// Scans the board three ways and the logs as the board holds them (`asRead`) by the reference;
// all four must agree.
ScanResult scanBoard(const TempDir& board, const ReferenceLogs& asRead,
                     std::size_t maxLineLength = LogBlockReader::MAX_LINE_LENGTH) {
  ScopedCurrentDirectory home(board.path());
  const ScanOptions ways[] = {{defaultScanThreads(), LogBlockReader::BLOCK_SIZE, maxLineLength},
                              {1, 1, maxLineLength},
                              {2, 1, maxLineLength},
                              {MAX_SCAN_THREADS, 1, maxLineLength}};
  const char* const wayNames[] = {"usual blocks", "a block a line, one thread", "a block a line, two threads",
                                  "a block a line, the most threads"};
  constexpr int WAYS = std::size(ways);
  ScanResult results[WAYS];
  ScanResult summed[WAYS];
  for (int way = 0; way < WAYS; ++way) {
    TransferList transfers;
    results[way] = resultOf(transfers, scanLogs(transfers, ways[way]));
    SummedTransferList sums;
    summed[way] = resultOf(sums, scanLogs(sums, ways[way]));
  }
  TransferList transfers;
  const ScanFindings found = referenceScan(asRead, transfers, maxLineLength);
  const ScanResult reference = resultOf(transfers, found);
  for (int way = 0; way < WAYS; ++way) {
    expectSame(results[way], reference, wayNames[way], false);
    expectSame(summed[way], reference, std::string(wayNames[way]) + ", summed", true);
  }
  return results[0];
}

// Writes the logs into a board of their own and scans it.
ScanResult scanLogsOf(const Logs& logs, std::size_t maxLineLength = LogBlockReader::MAX_LINE_LENGTH) {
  TempDir board;
  ReferenceLogs asRead;
  if (logs.server) {
    board.write(SERVER_LOG, *logs.server);
    asRead.server = *logs.server;
  }
  if (logs.poll) {
    board.write(POLL_LOG, *logs.poll);
    asRead.poll = *logs.poll;
  }
  return scanBoard(board, asRead, maxLineLength);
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
  const std::string server = crlf({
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
  });
  ScanResult scan = scanLogsOf({.server = server});
  EXPECT_EQ(scan.records,
            crlf({
                "2:250/1  03 03           Recv 3412",
                "2:250/1  03 03           Recv 18224",
                "2:250/1  03 03           Sent 2048",
                "Unsecured  03 04         Recv 1024",
            }));
  EXPECT_EQ(scan.connects, 2);
  EXPECT_EQ(scan.totalBytes, 3412 + 18224 + 2048 + 1024);
  EXPECT_EQ(scan.firstStamp, "Mar 03 00:12");
  EXPECT_EQ(scan.lastStamp, "Mar 04 14:03");
  EXPECT_TRUE(scan.failures.empty());
}

TEST(LogScan, PollSessionsAndLfOnlyLines) {
  // A log from a Linux board: lines end with LF alone.
  const std::string poll =
      "Mar 08 02:00 Polling BINKP node 2:250/1@fidonet (binkp.example.net)\n"
              "Mar 08 02:00 Connected to 203.0.113.45:24554\n"
              "Mar 08 02:00 Sending 00fa0001.tu1 (12,345 bytes)\n"
              "Mar 08 02:01 Receiving 6541ff00.pkt (512 bytes)\n"
              "Mar 08 02:01 Session ended\n"
              "Mar 08 03:00 Polling BINKP node 1:229/426@fidonet (bbs.example.org)\n"
      "Mar 08 03:00 Cannot connect: connection refused\n";
  ScanResult scan = scanLogsOf({.poll = poll});
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 08           Sent 12345",
                              "2:250/1  03 08           Recv 512",
                          }));
  // A call that never connected still counts as a session.
  EXPECT_EQ(scan.connects, 2);
  EXPECT_EQ(scan.totalBytes, 12857);
  // Only the poll log exists: it gives both stamps.
  EXPECT_EQ(scan.firstStamp, "Mar 08 02:00");
  EXPECT_EQ(scan.lastStamp, "Mar 08 03:00");
  EXPECT_TRUE(scan.failures.empty());
}

TEST(LogScan, TransfersBeforeAnySessionGetTheFallbackKey) {
  const std::string server = crlf({
      "Mar 03 00:10 1 Receiving early.pkt (10 bytes)",
      "Mar 03 00:12 1 Authenticating 2:250/1@fidonet",
      "Mar 03 00:12 1 Receiving late.pkt (20 bytes)",
  });
  // The server log ended inside a session of 2:250/1; the poll log starts afresh.
  const std::string poll = crlf({
      "Mar 08 02:00 Sending stray.pkt (30 bytes)",
      "Mar 08 02:00 Polling BINKP node 1:229/426@fidonet (bbs.example.org)",
      "Mar 08 02:01 Sending 00fa0001.tu1 (40 bytes)",
  });
  ScanResult scan = scanLogsOf({server, poll});
  EXPECT_EQ(scan.records, crlf({
                              "Unknown n/a ..           Recv 10",
                              "2:250/1  03 03           Recv 20",
                              "Unknown n/a ..           Sent 30",
                              "1:229/426  03 08         Sent 40",
                          }));
  EXPECT_EQ(scan.totalBytes, 100);
}

TEST(LogScan, EveryMarkerOfALineCountsInOrder) {
  const std::string server = crlf({
      // Session and transfer on one line: counted first, then recorded under it.
      "Mar 03 00:12 1 Authenticating 2:250/1 Receiving a.pkt (1 bytes)",
      // Both transfer markers: the received file first.
      "Mar 03 00:12 1 Sending b.pkt (2 bytes) Receiving c.pkt (3 bytes)",
      // Both session markers: two sessions, and the unsecured one holds the key.
      "Mar 04 09:00 2 Authenticating 2:250/5 Unsecured session",
      "Mar 04 09:00 2 Receiving d.pkt (4 bytes)",
  });
  ScanResult scan = scanLogsOf({.server = server});
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 03           Recv 1",
                              "2:250/1  03 03           Recv 2",
                              "2:250/1  03 03           Sent 2",
                              "Unsecured  03 04         Recv 4",
                          }));
  EXPECT_EQ(scan.connects, 3);
  EXPECT_EQ(scan.totalBytes, 9);
}

TEST(LogScan, MonthIsCarriedFromOneLogIntoTheOther) {
  const std::string server = crlf({
      "MAR 02 00:00 1 Authenticating 2:250/1",  // no month recognised yet
      "Mar 02 00:00 1 Sending a.pkt (1 bytes)",
      "Apr 03 00:12 1 Authenticating 2:250/5",
      "Apr 03 00:12 1 Sending b.pkt (1 bytes)",
  });
  const std::string poll = crlf({
      "APR 09 02:00 Polling BINKP node 1:229/426",
      "APR 09 02:00 Receiving c.pkt (1 bytes)",
  });
  ScanResult scan = scanLogsOf({server, poll});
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
    ScanResult scan = scanLogsOf({c.server, c.poll});
    EXPECT_EQ(scan.firstStamp, c.firstStamp) << c.name;
    EXPECT_EQ(scan.lastStamp, c.lastStamp) << c.name;
  }
}

TEST(LogScan, CrLfLfAloneAndCrAloneEachEndOneLine) {
  // The last stamp shows where each line begins: a line end read as two, or two read as one,
  // moves it or blanks it.
  const std::string session = "Mar 03 00:12 1 Authenticating 2:250/1";
  const std::string transfer = "Mar 03 00:13 1 Receiving a.pkt (100 bytes)";
  const std::string ended = "Mar 03 00:14 1 Session ended";
  const std::string pollLog = crlf({"Mar 08 02:00 Polling BINKP node 2:250/1", "Mar 08 02:05 Session ended"});
  const auto joined = [&](const char* end) { return session + end + transfer + end + ended; };
  struct Case {
    const char* name;
    std::string server;
    std::string lastStamp;
  };
  const Case cases[] = {
      {"CR LF", joined("\r\n") + "\r\n", "Mar 03 00:14"},
      {"LF alone", joined("\n") + "\n", "Mar 03 00:14"},
      {"CR alone", joined("\r") + "\r", "Mar 03 00:14"},
      {"a blank line after LF alone", joined("\n") + "\n\n", "Mar 08 02:05"},
      {"a blank line after CR alone", joined("\r") + "\r\r", "Mar 08 02:05"},
      {"LF CR is two line ends", joined("\n") + "\n\r", "Mar 08 02:05"},
  };
  for (const Case& c : cases) {
    ScanResult scan = scanLogsOf({c.server, pollLog});
    EXPECT_EQ(scan.records, crlf({"2:250/1  03 03           Recv 100"})) << c.name;
    EXPECT_EQ(scan.connects, 2) << c.name;
    EXPECT_EQ(scan.lastStamp, c.lastStamp) << c.name;
  }
}

TEST(LogScan, ByteTotalTakesEachCountsLeadingNumber) {
  const std::string server = crlf({
      "Mar 03 00:12 1 Authenticating 2:250/1",
      // A 3 GB file, as the mailer's 32-bit counter prints it.
      "Mar 03 00:12 1 Receiving huge.iso (-1,294,967,296 bytes)",
      "Mar 03 00:20 1 Receiving a(1).zip (100 bytes)",
      "Mar 03 00:21 1 Receiving x.pkt (5 KB)",
      "Mar 03 00:22 1 Receiving y.pkt",
      "Mar 03 00:23 1 Sending z.pkt (2.5 bytes)",
  });
  ScanResult scan = scanLogsOf({.server = server});
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 03           Recv -1294967296",
                              "2:250/1  03 03           Recv 100",
                              "2:250/1  03 03           Recv 5 KB)",
                              "2:250/1  03 03           Recv 0",
                              "2:250/1  03 03           Sent 2.5",
                          }));
  // Each sum is rounded to the nearest integer, ties to even: -1294967191 + 2.5 = -1294967188.5
  // becomes -1294967188.
  EXPECT_EQ(scan.totalBytes, -1294967188LL);
}

// The usual count, "(1,234 bytes)" at the end of the line, is read on a short way; the lines
// at its edges must give what the general reading gives (scanLogsOf holds every scan to the
// reference).
TEST(LogScan, CountsAtTheEdgesOfTheUsualShape) {
  const std::string server = crlf({
      "Mar 03 00:12 1 Authenticating 2:250/1",
      "Mar 03 00:12 1 Receiving a.pkt (123,456,789,012 bytes)",    // fifteen digits and commas
      "Mar 03 00:12 1 Receiving b.pkt (1,234,567,890,123 bytes)",  // sixteen: the general way
      "Mar 03 00:12 1 Receiving c.pkt (1234567890123456789 bytes)",  // nineteen digits: no whole number
      "Mar 03 00:12 1 Receiving d.pkt (,123 bytes)",    // the comma before the digits stays
      "Mar 03 00:12 1 Receiving e.pkt ( 12 bytes)",     // a space after the bracket
      "Mar 03 00:12 1 Receiving f(1).pkt (34 bytes)",   // a ")" before: still the last " bytes)"
      "Mar 03 00:12 1 Receiving (5 bytes) (6 bytes)",   // the first " bytes)" counts
      "Mar 03 00:12 1 Receiving g.pkt (0 bytes)",
      "1 Receiving (7 bytes)",                          // shorter than sixteen bytes before the count
      "Mar 03 00:12 1 Receiving h.pkt (1,2,,3, bytes)",
      "Mar 03 00:12 1 Receiving i.pkt 78 bytes)",       // no "(" at all
      "Mar 03 00:12 1 Receiving j.pkt ( bytes)",        // no digits
  });
  EXPECT_EQ(scanLogsOf({.server = server}).records,
            crlf({
                "2:250/1  03 03           Recv 123456789012",
                "2:250/1  03 03           Recv 1234567890123",
                "2:250/1  03 03           Recv 1234567890123456789",
                "2:250/1  03 03           Recv ,123",
                "2:250/1  03 03           Recv 12",
                "2:250/1  03 03           Recv 34",
                "2:250/1  03 03           Recv 5",
                "2:250/1  03 03           Recv 0",
                "2:250/1  03 03           Recv 7",
                "2:250/1  03 03           Recv 123",
                "2:250/1  03 03           Recv 0",
                "2:250/1  03 03           Recv bytes)",
            }));
}

// A sink that takes sums gets the files of plain counts that follow one another summed, and
// the total counts them at once: only where that gives what they give one by one. (scanLogsOf
// holds the sums of each run of one key to the reference's.)
TEST(LogScan, TransfersAreSummedOnlyWhereTheSumsAreThoseOfTheFilesOneByOne) {
  std::vector<std::string> lines = {
      "Mar 03 00:12 1 Receiving a (-10 bytes)",  // before any session, and negative: alone
      "Mar 03 00:12 1 Authenticating 2:250/1",
      "Mar 03 00:12 1 Receiving b (2.5 bytes)",  // no whole number: alone
  };
  // Eleven files of 9 * 10^17 bytes pass the 64-bit range: summed in one, saturating, the total
  // would be -10 + (2^63 - 1) instead of the bound.
  for (int i = 0; i < 11; ++i) lines.push_back("Mar 03 00:13 1 Receiving and Sending c (900000000000000000 bytes)");
  std::string server;
  for (const std::string& line : lines) server += line + "\r\n";
  EXPECT_EQ(scanLogsOf({.server = server}).totalBytes, std::numeric_limits<std::int64_t>::max());
  // And a negative count after them takes its bytes off the bound.
  server += "Mar 03 00:14 1 Sending d (-5 bytes)\r\n";
  EXPECT_EQ(scanLogsOf({.server = server}).totalBytes, std::numeric_limits<std::int64_t>::max() - 5);
}

TEST(LogScan, SumsPastThirtyTwoBitsAndBeyondSixtyFour) {
  EXPECT_EQ(scanLogsOf({.server = crlf({
                                     "Mar 03 00:12 1 Authenticating 2:250/1",
                                     "Mar 03 00:12 1 Receiving a.iso (2,147,483,647 bytes)",
                                     "Mar 03 00:12 1 Receiving b.iso (2,147,483,647 bytes)",
                                 })})
                .totalBytes,
            4294967294LL);
  EXPECT_EQ(scanLogsOf({.server = crlf({
                                     "Mar 03 00:12 1 Receiving a (1e30 bytes)",
                                     "Mar 03 00:12 1 Receiving b (1 bytes)",
                                 })})
                .totalBytes,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(scanLogsOf({.server = crlf({"Mar 03 00:12 1 Receiving a (-1e30 bytes)"})}).totalBytes,
            std::numeric_limits<std::int64_t>::min());
}

TEST(LogScan, LongLinesAreCutAndTheFirstOfThemIsNamed) {
  // The longest a line may be is 40 bytes here: a line keeps its first 40 bytes, so a count is
  // cut short and a marker past them is lost. Lines after a 0x1A count for nothing, long or not.
  const std::string server = crlf({
      "Mar 03 00:12 1 Authenticating 2:250/1",
      "Mar 03 00:12 1 Receiving a.pkt (1,234 bytes)",
      "Mar 03 00:13 1 Sending b.pkt (5 bytes)",
      "Mar 03 00:14 1 " + std::string(100, 'x') + " Receiving c.pkt (9 bytes)",
  });
  const std::string poll =
      crlf({"Mar 08 02:00 Polling BINKP node 2:250/5", "Mar 08 02:00 Sending " + std::string(40, 'y') + " (7 bytes)"}) +
      "\x1A" + std::string(100, 'z');
  ScanResult scan = scanLogsOf({server, poll}, 40);
  EXPECT_EQ(scan.records, crlf({
                              "2:250/1  03 03           Recv 1234 by",
                              "2:250/1  03 03           Sent 5",
                              "2:250/5  03 08           Sent 0",
                          }));
  EXPECT_EQ(scan.lastStamp, "Mar 03 00:14");
  EXPECT_TRUE(scan.failures.empty());
  EXPECT_EQ(scan.warnings,
            std::vector<std::string>({
                platform::nativePath(SERVER_LOG_PATH) +
                    ": line 2 is longer than 40 bytes; its first 40 bytes were read (2 such lines)",
                platform::nativePath(POLL_LOG_PATH) +
                    ": line 2 is longer than 40 bytes; its first 40 bytes were read (1 such line)",
            }));
}

// A sink that throws at its first transfer, on the thread that called the scan, which folds.
class ThrowingAtFirstTransfer final : public TransferSink {
 public:
  void addTransfer(std::string_view, Direction, std::string_view, std::int64_t) override {
    throw std::runtime_error("thrown by the sink");
  }
};

TEST(LogScan, AnExceptionOnAnyOfItsThreadsEndsTheScanAndReachesItsCaller) {
  // Every line a transfer and every block a line or two, so that the reader has filled the ring
  // and waits for room when the fold throws; and a read that throws on the reader's thread
  // while the caller folds.
  std::string server;
  for (int i = 0; i < 200; ++i) server += "Mar 03 00:12 1 Receiving a.pkt (1 bytes)\r\n";
  TempDir board;
  board.write(SERVER_LOG, server);
  ScopedCurrentDirectory home(board.path());
  for (unsigned threads : {1u, 2u, MAX_SCAN_THREADS}) {
    {
      ThrowingAtFirstTransfer transfers;
      EXPECT_THROW(static_cast<void>(scanLogs(transfers, ScanOptions{threads, 64})), std::runtime_error)
          << "the fold, " << threads << " threads";
    }
    platform::setFaultPlan({.call = platform::SystemCall::Read,
                            .failAt = 20,
                            .thrown = platform::Throw::RuntimeError,
                            .otherThreadsOnly = true});
    TransferList transfers;
    EXPECT_THROW(static_cast<void>(scanLogs(transfers, ScanOptions{threads, 64})), std::runtime_error)
        << "the reader, " << threads << " threads";
    EXPECT_TRUE(platform::faultInjected());
    platform::setFaultPlan({});
  }
}

TEST(LogScan, ADirectoryUnderALogsNameIsNoLog) {
  TempDir board;
  board.write("logs/server_binkp.log/inside", "x");
  const std::string poll = crlf({"Mar 08 02:00 Polling BINKP node 2:250/1", "Mar 08 02:00 Sending a (7 bytes)"});
  board.write(POLL_LOG, poll);
  ScanResult scan = scanBoard(board, ReferenceLogs{std::nullopt, poll});
  EXPECT_TRUE(scan.failures.empty());
  EXPECT_EQ(scan.records, crlf({"2:250/1  03 08           Sent 7"}));
}

}  // namespace
}  // namespace tallyrep
