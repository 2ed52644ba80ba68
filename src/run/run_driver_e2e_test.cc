// End-to-end runs of the real program in temporary board homes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::runTallyrep;
using testing::TempDir;
using Names = std::vector<std::string>;

// The report of a run on an empty board in a directory of its own, for comparison.
std::string emptyBoardReport() {
  TempDir dir;
  EXPECT_EQ(runTallyrep(dir.path()).status, 0);
  return dir.read("Tallyrep.Rpt");
}

// The warning of a board without either log, which names where the logs were looked for.
std::string noLogsWarning(const TempDir& dir) {
  return "tallyrep: no logs in " + (std::filesystem::canonical(dir.path()) / "logs").string() +
         " (server_binkp.log, fidopoll.log); the report is empty\n";
}

// A board without logs (the wrong directory, a typo in a cron line) still gets its empty
// report and exit status 0, but the sysop is told; a log switched off, or one log of two, is
// no reason to.
TEST(RunDriver, AnEmptyBoardGetsAReportAndAWarning) {
  TempDir withoutLogs;
  auto result = runTallyrep(withoutLogs.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, noLogsWarning(withoutLogs));
  EXPECT_EQ(withoutLogs.entries(), Names{"Tallyrep.Rpt"});

  TempDir withEmptyLogsDirectory;
  mkdir((withEmptyLogsDirectory / "logs").c_str(), 0755);
  result = runTallyrep(withEmptyLogsDirectory.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, noLogsWarning(withEmptyLogsDirectory));
  EXPECT_EQ(withEmptyLogsDirectory.entries(), (Names{"Tallyrep.Rpt", "logs"}));

  for (const char* log : {"logs/server_binkp.log", "logs/fidopoll.log"}) {
    TempDir withOneLog;
    withOneLog.write(log, "");
    EXPECT_EQ(runTallyrep(withOneLog.path()).errors, "") << log;
    TempDir switchedOff;
    mkdir((switchedOff / "logs").c_str(), 0755);
    ASSERT_EQ(symlink("/dev/null", (switchedOff / log).c_str()), 0);
    EXPECT_EQ(runTallyrep(switchedOff.path()).errors, "") << log << " linked to /dev/null";
  }
}

TEST(RunDriver, ReplacesLeftoversOfARunThatWasCutShort) {
  TempDir dir;
  dir.write("Tallyrep1.txt", "2:250/1  03 07              Recv 999\r\n");
  dir.write("Tallyrep2.txt", "2:250/1  03 07              Recv 999\r\n");
  dir.write("Tallyrep.Rpt.tmp", "half a report");
  dir.write("Tallyrep.Rpt", std::string(100000, '#'));  // longer than the new report
  dir.write("logs/server_binkp.log", "");
  auto result = runTallyrep(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"}));
  EXPECT_EQ(dir.read("Tallyrep.Rpt").size(), emptyBoardReport().size()) << "no old text survives";
}

// Work files of every number, as runs cut short leave them: all of them go, and files that only
// look like them stay.
TEST(RunDriver, EveryWorkFileOfEveryNumberIsClearedAndNothingElse) {
  TempDir dir;
  const Names debris = {"Tallyrep1.txt", "Tallyrep2.r1", "Tallyrep2.r1000", "Tallyrep2.txt", "Tallyrep3.17",
                        "Tallyrep.Rpt.tmp"};
  const Names kept = {"Tallyrep2.r", "Tallyrep3.", "Tallyrep3.a99", "Tallyrep3.1x", "Tallyrep9.txt", "notes.txt"};
  for (const std::string& name : debris) dir.write(name, "debris");
  for (const std::string& name : kept) dir.write(name, "the sysop's");
  dir.write("logs/server_binkp.log", "");
  auto result = runTallyrep(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  Names expected = kept;
  expected.push_back("logs");
  expected.push_back("Tallyrep.Rpt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
}

TEST(RunDriver, AReportThatCannotBeReplacedIsAFailureThatDestroysNothing) {
  struct Case {
    const char* name;
    void (*prepare)(const TempDir&);
    const char* message;
  };
  const Case cases[] = {
      {"read-only report",
       [](const TempDir& dir) {
         dir.write("Tallyrep.Rpt", "the last good report\r\n");
         chmod((dir / "Tallyrep.Rpt").c_str(), 0444);
       },
       "tallyrep: cannot write Tallyrep.Rpt: Permission denied\n"},
      {"report name taken by a directory",
       [](const TempDir& dir) { mkdir((dir / "Tallyrep.Rpt").c_str(), 0755); },
       "tallyrep: cannot write Tallyrep.Rpt: Is a directory\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("logs/server_binkp.log", "");
    c.prepare(dir);
    const bool wasFile = std::filesystem::is_regular_file(dir / "Tallyrep.Rpt");
    auto result = runTallyrep(dir.path());
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.errors, c.message) << c.name;
    EXPECT_EQ(dir.entries(), (Names{"Tallyrep.Rpt", "logs"})) << c.name << ": work files and the new report gone";
    if (wasFile) {
      EXPECT_EQ(dir.read("Tallyrep.Rpt"), "the last good report\r\n") << c.name;
    }
  }
}

TEST(RunDriver, ASecondRunWhileTheFirstHoldsTheLockTouchesNothing) {
  TempDir dir;
  dir.write("Tallyrep.Rpt", "the report of the first run\r\n");
  dir.write("Tallyrep1.txt", "the first run's records\r\n");
  int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  auto result = runTallyrep(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "tallyrep: another tallyrep run is working in this directory\n");
  EXPECT_EQ(dir.read("Tallyrep.Rpt"), "the report of the first run\r\n");
  EXPECT_EQ(dir.read("Tallyrep1.txt"), "the first run's records\r\n");
  close(held);

  EXPECT_EQ(runTallyrep(dir.path()).status, 0) << "free again once the first run has ended";
}

TEST(RunDriver, HelpAndVersionDoNotWaitForTheLock) {
  TempDir dir;
  int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  for (const char* tail : {"--help", "--version"}) {
    auto result = runTallyrep(dir.path(), {tail});
    EXPECT_EQ(result.status, 0) << tail;
    EXPECT_EQ(result.errors, "") << tail;
  }
  close(held);
  EXPECT_EQ(dir.entries(), Names{});
}

}  // namespace
}  // namespace tallyrep
