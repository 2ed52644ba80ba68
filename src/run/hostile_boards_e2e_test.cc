// Hostile boards, end to end: logs that other programs wrote badly, crashes cut, scripts
// replaced or keep writing while the report runs. Each run of the real program must end in
// bounded time with a correct report or a clear failure, and leave nothing behind.
//
// Where possible a case has a reference board whose logs say the same in plain form (noise
// lines taken out, the text after a 0x1A cut off, a missing log for one that cannot be read);
// the two reports must then be the same byte for byte, the date apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using testing::withoutDate;

const std::string EXAMPLE_LOGS = std::string(TALLYREP_SOURCE_DIR) + "/examples/board/logs";
const std::string TRAILER = "\r\n" + std::string(23, ' ') + " -=:{ End of Report }:=-\r\n\r\n";
constexpr std::size_t HUNDRED_MB = 100u << 20;

std::string exampleServerLog() { return testing::readFileBytes(EXAMPLE_LOGS + "/server_binkp.log"); }
std::string examplePollLog() { return testing::readFileBytes(EXAMPLE_LOGS + "/fidopoll.log"); }

// A literal's bytes, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// `log` with `lines` put in after its middle line.
std::string withLinesInTheMiddle(const std::string& log, const std::string& lines) {
  const std::size_t at = log.find('\n', log.size() / 2) + 1;
  return log.substr(0, at) + lines + log.substr(at);
}

// Random bytes, without 0x1A (which would end the log) when `withoutEndMark`.
std::string randomBytes(std::size_t size, unsigned seed, bool withoutEndMark) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
    if (withoutEndMark && byte == '\x1A') byte = '\x1B';
  }
  return bytes;
}

struct LimitedRun {
  int status = -1;
  std::string errors;
  long peakKilobytes = 0;  // the child's peak resident set
  double seconds = 0;
};

// Runs the program in `directory` like testing::runTallyrep, but kills it after `limit` and
// measures its peak memory.
LimitedRun runLimited(const std::string& directory, const std::vector<std::string>& arguments = {},
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto start = Clock::now();
  testing::RunningTallyrep running = testing::startTallyrep(directory, arguments);
  LimitedRun result;
  fcntl(running.errorPipe, F_SETFL, fcntl(running.errorPipe, F_GETFL) | O_NONBLOCK);
  bool killed = false;
  for (;;) {
    pollfd wait{static_cast<int>(running.errorPipe), POLLIN, 0};
    poll(&wait, 1, 100);
    char buffer[4096];
    const ssize_t got = read(running.errorPipe, buffer, sizeof buffer);
    if (got > 0) {
      result.errors.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) break;
    if (!killed && Clock::now() - start > limit) {
      kill(running.pid, SIGKILL);
      killed = true;
    }
  }
  close(running.errorPipe);
  close(static_cast<int>(running.outputFile));
  int status = 0;
  rusage usage{};
  while (wait4(running.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peakKilobytes = usage.ru_maxrss;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_FALSE(killed) << "the run did not end within " << limit.count() << " s";
  return result;
}

// Checks a run that must succeed: status 0, no message, a whole report and nothing else.
std::string expectGoodRun(const TempDir& home, const LimitedRun& run) {
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::string report = home.read("Tallyrep.Rpt");
  EXPECT_GT(report.size(), TRAILER.size());
  EXPECT_EQ(report.substr(report.size() - std::min(report.size(), TRAILER.size())), TRAILER);
  EXPECT_EQ(home.entries(), (Names{"Tallyrep.Rpt", "logs"}));
  return report;
}

void printPeak(const std::string& what, const LimitedRun& run) {
  std::cout << "[ peak memory ] " << what << ": " << run.peakKilobytes / 1024 << " MB resident, " << run.seconds
            << " s\n";
}

struct Board {
  std::function<void(const TempDir&)> write;
};

struct SameReportCase {
  const char* name;
  Board hostile;
  Board reference;
};

TEST(HostileBoards, NoiseCutsAndOddFilesGiveTheReportOfTheirPlainForm) {
  const std::string server = exampleServerLog();
  const std::string poll = examplePollLog();
  // Lines a mailer or a crash may leave: NUL bytes, control bytes, bytes above 0x7F, random
  // binary noise (no 0x1A) and empty lines of every line-end kind. None holds a marker.
  const std::string nulLines = bytes("Mar 05 10:00 \0\0\0 crashed here\0\r\n") + std::string(4096, '\0') + "\r\n" +
                               bytes("\0\0\0\0\0\0\0\0\0\0\0\0\0 Session ended\r\n");
  const std::string binaryNoise = randomBytes(256 * 1024, 1, true) + "\r\n";
  const std::string lineEnds = [] {
    std::string ends;
    for (int i = 0; i < 100000; ++i) ends += (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\r" : "\n";
    return ends;
  }();

  const SameReportCase cases[] = {
      {"NUL bytes in lines between the sessions",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", withLinesInTheMiddle(server, nulLines));
         d.write("logs/fidopoll.log", withLinesInTheMiddle(poll, nulLines));
       }},
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", server);
         d.write("logs/fidopoll.log", poll);
       }}},
      {"binary noise between the sessions",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", withLinesInTheMiddle(server, binaryNoise));
         d.write("logs/fidopoll.log", withLinesInTheMiddle(poll, binaryNoise));
       }},
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", server);
         d.write("logs/fidopoll.log", poll);
       }}},
      {"0x1A in the middle of a log ends it there",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", withLinesInTheMiddle(server, "Mar 05 10:00 half a li\x1Ane\r\n"));
         d.write("logs/fidopoll.log", poll);
       }},
       {[&](const TempDir& d) {
         const std::string withMark = withLinesInTheMiddle(server, "Mar 05 10:00 half a li\x1A");
         d.write("logs/server_binkp.log", withMark.substr(0, withMark.find('\x1A')));
         d.write("logs/fidopoll.log", poll);
       }}},
      {"a log that is only line ends reads as an empty one",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", lineEnds);
         d.write("logs/fidopoll.log", poll);
       }},
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", "");
         d.write("logs/fidopoll.log", poll);
       }}},
      {"a log name taken by a directory counts as no log",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log/inside.log", server);
         d.write("logs/fidopoll.log", poll);
       }},
       {[&](const TempDir& d) { d.write("logs/fidopoll.log", poll); }}},
      {"a dangling symbolic link counts as no log",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", server);
         ASSERT_EQ(symlink("rotated-away.log", (d / "logs/fidopoll.log").c_str()), 0);
       }},
       {[&](const TempDir& d) { d.write("logs/server_binkp.log", server); }}},
      {"a symbolic link to a log reads the log",
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", server);
         d.write("logs/2024/fidopoll.log", poll);
         ASSERT_EQ(symlink("2024/fidopoll.log", (d / "logs/fidopoll.log").c_str()), 0);
       }},
       {[&](const TempDir& d) {
         d.write("logs/server_binkp.log", server);
         d.write("logs/fidopoll.log", poll);
       }}},
  };
  for (const SameReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir hostile;
    TempDir reference;
    c.hostile.write(hostile);
    c.reference.write(reference);
    const std::string expected = expectGoodRun(reference, runLimited(reference.path(), {"Hostile", "Board"}));
    const std::string report = expectGoodRun(hostile, runLimited(hostile.path(), {"Hostile", "Board"}));
    EXPECT_EQ(withoutDate(report), withoutDate(expected));
  }
}

TEST(HostileBoards, AHundredMegabyteLineWithoutALineEndIsCutInBoundedMemory) {
  // At the end of the server log, as a crash leaves a log, and as the whole poll log. No mailer
  // writes such a line: each is read as far as its first 4 MiB, a warning names it, and the
  // report is that of the same logs with short last lines. The run never holds more than a
  // few blocks of a log.
  TempDir hostile;
  TempDir reference;
  hostile.write("logs/server_binkp.log", exampleServerLog() + std::string(HUNDRED_MB, 'x'));
  hostile.write("logs/fidopoll.log", std::string(HUNDRED_MB, 'y'));
  reference.write("logs/server_binkp.log", exampleServerLog() + std::string(20, 'x'));
  reference.write("logs/fidopoll.log", std::string(20, 'y'));

  const LimitedRun small = runLimited(reference.path());
  const std::string expected = expectGoodRun(reference, small);
  const LimitedRun big = runLimited(hostile.path());
  EXPECT_EQ(big.status, 0);
  std::size_t serverLines = 0;
  for (char c : exampleServerLog()) serverLines += c == '\n';  // (its lines end with CR LF)
  EXPECT_EQ(big.errors, "tallyrep: logs/server_binkp.log: line " + std::to_string(serverLines + 1) +
                            " is longer than 4 MiB; its first 4 MiB were read (1 such line)\n"
                            "tallyrep: logs/fidopoll.log: line 1 is longer than 4 MiB; its first 4 MiB were read (1 such line)\n");
  EXPECT_EQ(withoutDate(hostile.read("Tallyrep.Rpt")), withoutDate(expected));
  EXPECT_EQ(hostile.entries(), (Names{"Tallyrep.Rpt", "logs"}));
  printPeak("example board with 20-byte last lines", small);
  printPeak("the same with two 100 MB lines without a line end", big);
  RecordProperty("peak_kb_small", std::to_string(small.peakKilobytes));
  RecordProperty("peak_kb_100mb_line", std::to_string(big.peakKilobytes));
  // Measured above the small run, as a sanitizer build has a large resident floor of its own.
  EXPECT_LT(big.peakKilobytes - small.peakKilobytes, 24L * 1024);
}

TEST(HostileBoards, ATransferLineOfMegabytesGivesAWholeReport) {
  // A transfer line whose byte count runs for 3 MB, just within the longest line the reader
  // takes: the count saturates, the record is megabytes long, and the report still comes out
  // whole.
  constexpr std::size_t COUNT_DIGITS = 3u << 20;
  TempDir hostile;
  hostile.write("logs/server_binkp.log", "Mar 03 00:12 1 Authenticating 2:250/1@fidonet\r\n"
                                         "Mar 03 00:12 1 Receiving huge.pkt (" +
                                             std::string(COUNT_DIGITS, '9') + " bytes)\r\n"
                                             "Mar 03 00:13 1 Sending small.pkt (1,000 bytes)\r\n");
  const LimitedRun run = runLimited(hostile.path());
  const std::string report = expectGoodRun(hostile, run);
  EXPECT_NE(report.find(" 2:250/1 "), std::string::npos);
  printPeak("a 3 MB byte count in a transfer line", run);
  RecordProperty("peak_kb_3mb_record", std::to_string(run.peakKilobytes));
}

TEST(HostileBoards, RandomBytesAsBothLogsGiveAWholeReport) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir hostile;
    // Mostly without 0x1A, so that the noise is read through; the last seed keeps it.
    hostile.write("logs/server_binkp.log", randomBytes(2u << 20, seed, seed < 3));
    hostile.write("logs/fidopoll.log", randomBytes(1u << 20, seed + 100, seed < 3));
    expectGoodRun(hostile, runLimited(hostile.path()));
  }
}

TEST(HostileBoards, CodePage437BytesAndNulInAddressesAndTheCommandTextArePrintedAsTheyAre) {
  TempDir home;
  const std::string address = bytes("2:250/\xB3\0\xC4");
  home.write("logs/server_binkp.log", "Mar 03 00:12 1 Authenticating " + address + "@fidonet\r\n"
                                      "Mar 03 00:12 1 Receiving a.pkt (1,234 bytes)\r\n"
                                      "Mar 03 00:13 1 Authenticating 2:250/\x82\xE9\xFF@fidonet\r\n"
                                      "Mar 03 00:13 1 Sending b.pkt (99 bytes)\r\n");
  const std::string tail = "Caf\x82 \xB0\xB1\xB2 \xC9\xCD\xBB";
  const std::string report = expectGoodRun(home, runLimited(home.path(), {"Caf\x82", "\xB0\xB1\xB2", "\xC9\xCD\xBB"}));
  EXPECT_NE(report.find(" " + address + " "), std::string::npos);
  EXPECT_NE(report.find(" 2:250/\x82\xE9\xFF "), std::string::npos);
  EXPECT_NE(report.find(tail + "\r\n"), std::string::npos);
}

// A log switched off: linked to /dev/null, or a pipe left under its name. It reads as a log
// without lines, as a missing one does, at once; a directory under its name is skipped too.
TEST(HostileBoards, ALogThatIsNoRegularFileIsAnEmptyLog) {
  TempDir reference;
  reference.write("logs/server_binkp.log", exampleServerLog());
  const std::string expected = withoutDate(expectGoodRun(reference, runLimited(reference.path())));
  for (const char* kind : {"/dev/null", "a pipe", "a directory"}) {
    SCOPED_TRACE(kind);
    TempDir home;
    home.write("logs/server_binkp.log", exampleServerLog());
    const std::string poll = home / "logs/fidopoll.log";
    const int made = kind[0] == '/' ? symlink(kind, poll.c_str())
                     : kind[2] == 'p' ? mkfifo(poll.c_str(), 0600)
                                      : mkdir(poll.c_str(), 0700);
    ASSERT_EQ(made, 0);
    const LimitedRun run = runLimited(home.path(), {}, std::chrono::seconds(30));
    EXPECT_EQ(withoutDate(expectGoodRun(home, run)), expected);
  }
}

TEST(HostileBoards, APollLogThatGrowsWhileItIsReadGivesTheReportOfWhatItHeld) {
  // The poller keeps writing during the run. Its new lines hold no session and no transfer, and
  // the server log decides the last stamp, so whatever part of them the run sees, the report is
  // that of the logs as they were.
  TempDir reference;
  testing::generateBoard(reference.path(), "30M", 3);
  const std::string expected = expectGoodRun(reference, runLimited(reference.path()));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir growing;
    testing::generateBoard(growing.path(), "30M", 3);
    std::atomic<bool> stop = false;
    std::atomic<long> appended = 0;
    std::thread poller([&] {
      const int fd = open((growing / "logs/fidopoll.log").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      const std::string line = "Mar 31 23:59 Waiting for the next call in the poll list\r\n";
      std::string chunk;
      while (chunk.size() < 16384) chunk += line;
      // Up to 64 MB, so that the reader always catches up.
      while (!stop && appended < (64L << 20)) {
        if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
        appended += static_cast<long>(chunk.size());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      close(fd);
    });
    const LimitedRun run = runLimited(growing.path());
    stop = true;
    poller.join();
    const std::string report = expectGoodRun(growing, run);
    EXPECT_EQ(withoutDate(report), withoutDate(expected)) << appended << " bytes appended";
    EXPECT_GT(appended, 0);
  }
}

}  // namespace
}  // namespace tallyrep
