// End-to-end runs that depend on POSIX by nature: named pipes, signals and resource limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;
using testing::withoutDate;

// A log the system cannot look at is a failure, never a missing log: the old report stays.
TEST(RunDriverPosix, ALogThatCannotBeLookedAtIsAFailureNotAMissingLog) {
  TempDir dir;
  dir.write("logs/fidopoll.log", "Mar 08 02:00 Polling BINKP node 2:250/1@fidonet\r\n");
  dir.write("Tallyrep.Rpt", "the last good report\r\n");
  ASSERT_EQ(symlink("server_binkp.log", (dir / "logs/server_binkp.log").c_str()), 0);  // a loop

  auto result = testing::runTallyrep(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "tallyrep: cannot read logs/server_binkp.log: Too many levels of symbolic links\n");
  EXPECT_EQ(dir.read("Tallyrep.Rpt"), "the last good report\r\n");
  EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
}

// A sysop's logs directory that has lost its permissions: the program, run as a user whom
// permissions bind, names both logs and keeps the old report.
TEST(RunDriverPosix, ALogsDirectoryWithoutPermissionsIsAFailure) {
  TempDir dir;
  dir.write("logs/server_binkp.log", "Mar 08 02:00 [1] Authenticating 2:250/1@fidonet\r\n");
  dir.write("Tallyrep.Rpt", "the last good report\r\n");
  chmod(dir.path().c_str(), 0777);  // open to the unprivileged user
  chmod((dir / "Tallyrep.Rpt").c_str(), 0666);
  chmod((dir / "logs").c_str(), 0);

  auto result = testing::runTallyrepUnprivileged(dir.path());
  chmod((dir / "logs").c_str(), 0755);
  if (result.status == 125 || result.status == 126) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user here (status " << result.status << ")";
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "tallyrep: cannot read logs/server_binkp.log: Permission denied\n"
            "tallyrep: cannot read logs/fidopoll.log: Permission denied\n");
  EXPECT_EQ(dir.read("Tallyrep.Rpt"), "the last good report\r\n");
  EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
}

// Whether the process ignores SIGINT yet, from Linux's process status; elsewhere a moment's
// wait stands for it.
bool ignoresInterrupts(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
  }
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
  }
  return false;
}

TEST(RunDriverPosix, InterruptQuitAndHangupDoNotStopARun) {
  TempDir dir;
  testing::generateBoard(dir.path(), "40M");
  auto running = testing::startTallyrep(dir.path());
  // Once the program is past its start-up the keys are ignored. Keep sending them until the
  // run ends.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  int sent = 0;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (!started) started = ignoresInterrupts(static_cast<pid_t>(running.pid));
    if (started) {
      if (kill(running.pid, SIGINT) != 0) break;
      kill(running.pid, SIGQUIT);
      kill(running.pid, SIGHUP);
      ++sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (dir.exists("Tallyrep.Rpt")) break;
  }
  auto result = testing::waitTallyrep(running);
  EXPECT_EQ(result.status, 0) << "signals sent: " << sent;
  EXPECT_EQ(result.errors, "");
  EXPECT_GT(sent, 0) << "the run ended before any signal reached it";
  EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
}

// A board whose node table spills into dozens of sorted run files, merged with no more than a
// dozen descriptors for the whole process: the merge takes fewer files at a time, and the
// report is the one a table in memory gives.
TEST(RunDriverPosix, ATableThatSpillsMergesWithinAFewDescriptors) {
  TempDir dir;
  testing::generateBoard(dir.path(), "8M", 3, "addresses");
  ASSERT_EQ(testing::runTallyrep(dir.path()).status, 0);
  const std::string inMemory = withoutDate(dir.read("Tallyrep.Rpt"));
  for (int openFileLimit : {0, 12}) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (a pipe to test memory) and report false
    // errors without them.
    if (openFileLimit != 0) continue;
#endif
    SCOPED_TRACE("descriptors " + std::to_string(openFileLimit));
    dir.write("Tallyrep.Rpt", "");
    auto result = testing::waitTallyrep(testing::startSmallTableTallyrep(dir.path(), openFileLimit));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(withoutDate(dir.read("Tallyrep.Rpt")), inMemory);
    EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
  }
}

// Ten runs started together on a board whose table spills: they do not mix. Each either makes
// the whole report or stops at once on the lock; the report is the right one, and no sorted
// run file is left.
TEST(RunDriverPosix, RunsStartedTogetherOnASpillingBoardDoNotMix) {
  TempDir dir;
  testing::generateBoard(dir.path(), "8M", 5, "addresses");
  ASSERT_EQ(testing::runTallyrep(dir.path()).status, 0);
  const std::string expected = withoutDate(dir.read("Tallyrep.Rpt"));
  std::vector<testing::RunningTallyrep> running;
  for (int i = 0; i < 10; ++i) running.push_back(testing::startSmallTableTallyrep(dir.path()));
  int made = 0;
  for (const auto& run : running) {
    const auto result = testing::waitTallyrep(run);
    if (result.status == 0) {
      ++made;
      EXPECT_EQ(result.errors, "");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.errors, "tallyrep: another tallyrep run is working in this directory\n");
    }
  }
  EXPECT_GE(made, 1);
  EXPECT_EQ(withoutDate(dir.read("Tallyrep.Rpt")), expected);
  EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
}

// A run killed while its table spills leaves its sorted run files; the next run clears them,
// however many there are, and makes the right report.
TEST(RunDriverPosix, ARunKilledInTheMiddleOfItsSpillsLeavesDebrisTheNextRunClears) {
  TempDir dir;
  testing::generateBoard(dir.path(), "8M", 6, "addresses");
  ASSERT_EQ(testing::runTallyrep(dir.path()).status, 0);
  const std::string expected = withoutDate(dir.read("Tallyrep.Rpt"));
  dir.write("Tallyrep.Rpt", "the last good report\r\n");

  auto killed = testing::startSmallTableTallyrep(dir.path());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool spilling = false;
  while (!spilling && std::chrono::steady_clock::now() < giveUp) {
    for (const std::string& name : dir.entries()) spilling |= name.rfind("Tallyrep3.", 0) == 0;
  }
  kill(static_cast<pid_t>(killed.pid), SIGKILL);
  EXPECT_EQ(testing::waitTallyrep(killed).status, 128 + SIGKILL);
  ASSERT_TRUE(spilling) << "the run ended before it spilled";
  EXPECT_EQ(dir.read("Tallyrep.Rpt"), "the last good report\r\n");
  EXPECT_GT(dir.entries().size(), 2u) << "debris left";

  const auto result = testing::runTallyrep(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(withoutDate(dir.read("Tallyrep.Rpt")), expected);
  EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
}

}  // namespace
}  // namespace tallyrep
