// Whole runs in process with one system call failed on purpose: every kind of call the platform
// layer makes (open, read, write, sync, close, rename, delete, and the look at the report, the
// reading of its links, the taking of its owner and mode), at every position a fault-free run
// reaches, with three errors in turn ("disk full", "I/O error" and "permission denied" on
// POSIX; Windows reads the same numbers as its own error codes, and names them in its words).
//
// Whatever fails, a run either ends with status 1, names the file on standard error and leaves
// the previous report byte for byte, or ends with status 0 and the very report a fault-free
// run writes. No work file and no unfinished report is left behind, except a file whose own
// deletion failed, and that deletion is reported. A report reached through a link, or with a
// second name, keeps its link or its second name either way.
//
// The same on every system, but for what takes too long where every file call is slow (wine):
// there the report is made from the node table in memory only, which is what its replacement
// needs, and the sort step is left to the other builds. A system that makes no symbolic links
// for the tests (wine again) leaves out the layouts with a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/fault_plan.h"
#include "run/failure_log.h"
#include "run/run_driver.h"
#include "run/sort_step.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

namespace fs = std::filesystem;
using platform::FaultPlan;
using platform::SystemCall;
using testing::withoutDate;

const std::string PREVIOUS_REPORT = "the last good report\r\n";

struct CallKind {
  SystemCall call;
  const char* name;
};
constexpr CallKind CALL_KINDS[] = {
    {SystemCall::Open, "open"},   {SystemCall::Read, "read"},     {SystemCall::Write, "write"},
    {SystemCall::Sync, "sync"},   {SystemCall::Close, "close"},   {SystemCall::Rename, "rename"},
    {SystemCall::Delete, "delete"}, {SystemCall::Status, "status"}, {SystemCall::ReadLink, "readlink"},
    {SystemCall::SetOwner, "chown"}, {SystemCall::SetMode, "chmod"},
};
constexpr int ERRORS[] = {ENOSPC, EIO, EACCES};
constexpr bool EVERY_WAY = TALLYREP_FAULTS_OF_EVERY_WAY;

// The platform's words for an error number, as a failed call gives them.
std::string reasonOf(int error) {
  platform::setFaultPlan(FaultPlan{SystemCall::Open, 1, error});
  platform::InputFile file;
  const auto failure = file.open("any");
  platform::setFaultPlan(FaultPlan{});
  return failure ? failure->reason : "";
}

// One line of a failed run, "tallyrep: cannot <verb> <file>: <reason>", taken apart; or the
// lock line, "tallyrep: cannot lock the current directory: <reason>", with the directory as file.
struct FailureLine {
  std::string verb;
  std::string file;
  std::string reason;
};

std::optional<FailureLine> parseFailureLine(const std::string& line) {
  const std::string prefix = "tallyrep: cannot ";
  const std::string lock = "lock the current directory: ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = line.substr(prefix.size());
  if (rest.rfind(lock, 0) == 0) return FailureLine{"lock", ".", rest.substr(lock.size())};
  const std::size_t space = rest.find(' ');
  const std::size_t colon = rest.find(": ");
  if (space == std::string::npos || colon == std::string::npos || colon <= space + 1) return std::nullopt;
  FailureLine parsed{rest.substr(0, space), rest.substr(space + 1, colon - space - 1), rest.substr(colon + 2)};
  const bool knownVerb = parsed.verb == "read" || parsed.verb == "write" || parsed.verb == "create" ||
                         parsed.verb == "delete";
  if (!knownVerb || parsed.file.find(' ') != std::string::npos || parsed.reason.empty()) return std::nullopt;
  return parsed;
}

struct Outcome {
  int status = -1;
  std::string errors;
};

// How the previous report lies before a run: a plain file of the board home; none at all; the
// file at the end of a link from the board home into a BBS's display directory; a link to
// nothing there (no previous report); a file of the display directory that is also the board
// home's report.
enum class Layout { Plain, None, Linked, LinkedToNothing, SecondName };

class FaultInjectionBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The example board's poll log, and a generated server log of a few megabytes behind the
    // example's own, so that the logs and the work files take many read and write blocks.
    const std::string example = std::string(TALLYREP_SOURCE_DIR) + "/examples/board/logs";
    testing::TempDir generated;
    testing::generateBoard(generated.path(), "4M", 7);
    home_.write("logs/server_binkp.log", testing::readFileBytes(example + "/server_binkp.log") +
                                             generated.read("logs/server_binkp.log"));
    home_.write("logs/fidopoll.log", testing::readFileBytes(example + "/fidopoll.log"));
  }

  void TearDown() override { platform::setFaultPlan(FaultPlan{}); }

  Outcome run(const FaultPlan& plan, const RunLimits& limits) {
    layOutPreviousReport();
    testing::ScopedCurrentDirectory inside(home_.path());
    platform::setFaultPlan(plan);
    std::ostringstream errors;
    Outcome outcome;
    outcome.status = runReport("Example Board", errors, limits);
    outcome.errors = errors.str();
    return outcome;
  }

  void layOutPreviousReport() {
    const std::string report = home_ / "Tallyrep.Rpt";
    const std::string shown = display_ / "tallyrep.ans";
    switch (layout_) {
      case Layout::Plain:
        home_.write("Tallyrep.Rpt", PREVIOUS_REPORT);
        break;
      case Layout::None:
        fs::remove(report);
        break;
      case Layout::Linked:
      case Layout::LinkedToNothing:
        if (!fs::is_symlink(report)) fs::create_symlink(shown, report);
        fs::remove(shown);
        if (layout_ == Layout::Linked) display_.write("tallyrep.ans", PREVIOUS_REPORT);
        break;
      case Layout::SecondName:
        display_.write("tallyrep.ans", PREVIOUS_REPORT);
        if (!sameFile(report, shown)) {
          fs::remove(report);
          fs::create_hard_link(shown, report);
        }
        break;
    }
  }

  std::string previousReport() const {
    return layout_ == Layout::None || layout_ == Layout::LinkedToNothing ? "" : PREVIOUS_REPORT;
  }

  // Windows makes symbolic links only with developer mode or a privilege; wine 8 says it made
  // one and makes none.
  bool symbolicLinksWork() const {
    std::error_code refused;
    fs::create_symlink(display_ / "tallyrep.ans", display_ / "link", refused);
    const bool made = fs::is_symlink(display_ / "link");
    fs::remove(display_ / "link", refused);
    return made;
  }

  // The link or the second name is still there.
  bool layoutKept() const {
    const std::string report = home_ / "Tallyrep.Rpt";
    const std::string shown = display_ / "tallyrep.ans";
    switch (layout_) {
      case Layout::Plain:
        return fs::is_regular_file(fs::symlink_status(report));
      case Layout::None:  // a new file, or none after a failure
        return fs::is_regular_file(fs::symlink_status(report)) || !fs::exists(fs::symlink_status(report));
      case Layout::Linked:
      case Layout::LinkedToNothing:
        return fs::is_symlink(report) && fs::read_symlink(report) == shown;
      case Layout::SecondName:
        return sameFile(report, shown);
    }
    return false;
  }

  // Two names of one file, neither of them a symbolic link.
  static bool sameFile(const std::string& one, const std::string& other) {
    std::error_code missing;
    return !fs::is_symlink(one) && !fs::is_symlink(other) && fs::equivalent(one, other, missing);
  }

  // Whether a failure named `name` as a file whose deletion failed. Windows names the file at
  // the end of a link by its final path, which may be spelt otherwise than the test's.
  static bool namedUndeleted(const std::string& name, const std::vector<std::string>& undeleted) {
    return std::any_of(undeleted.begin(), undeleted.end(), [&](const std::string& named) {
      return named == name || (fs::path(named).is_absolute() && sameFile(named, name));
    });
  }

  // Files besides the report, the logs and the display's file, as a failure would name them.
  std::vector<std::string> leftBehind() const {
    std::vector<std::string> names;
    for (const std::string& name : home_.entries()) {
      if (name != "Tallyrep.Rpt" && name != "logs") names.push_back(name);
    }
    for (const std::string& name : display_.entries()) {
      if (name != "tallyrep.ans") names.push_back(display_ / name);
    }
    return names;
  }

  void checkEveryFault(const RunLimits& limits);

  testing::TempDir home_;
  testing::TempDir display_;
  Layout layout_ = Layout::Plain;
};

// Every way of making the report: from the node table in memory, with the logs read in small
// blocks on one thread, from a node table that writes sorted run files (a budget far too small
// for the board, and merges of three files at most, so that they are merged in rounds), and
// from the sorted records (sorted in sorted run files merged in rounds as well).
struct Way {
  const char* name;
  RunLimits limits;
  const char* firstWorkFile;  // the work file it writes first, if it writes any
};
const Way WAYS[] = {
    {"NodeTable", RunLimits(), nullptr},
    {"SmallBlocksOneThread", RunLimits{DEFAULT_NODE_TABLE_BUDGET, ScanOptions{1, 4096}}, nullptr},
    {"NodeTableRuns", RunLimits{16 * 1024, ScanOptions(), 3}, "Tallyrep3.1"},
    {"SortedRecords", RunLimits{0, ScanOptions(), 3, 64 * 1024}, "Tallyrep1.txt"},
};

class EveryWay : public FaultInjectionBoard, public ::testing::WithParamInterface<Way> {};

INSTANTIATE_TEST_SUITE_P(FaultInjection, EveryWay, ::testing::ValuesIn(WAYS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EveryWay, EveryFailedCallLeavesTheOldReportOrTheRightNewOneAndNoDebris) {
  if (!EVERY_WAY && std::string(GetParam().name) != "NodeTable") GTEST_SKIP() << "too slow where file calls are";
  checkEveryFault(GetParam().limits);
}

// A disk that is full stays full: every write fails. The run names the first work file it
// could not write, if its way writes any (the node table in memory writes none), and the new
// report, and goes no further (a failure before the rows is no reason to make them from the
// records); the old report stays.
TEST_P(EveryWay, AFullDiskNamesTheFilesItCouldNotWriteAndKeepsTheOldReport) {
  FaultPlan full{SystemCall::Write, 1, ENOSPC};
  full.persists = true;
  const Outcome outcome = run(full, GetParam().limits);
  const std::string tail = ": " + reasonOf(ENOSPC) + "\n";
  std::string expected;
  if (GetParam().firstWorkFile) expected = "tallyrep: cannot write " + std::string(GetParam().firstWorkFile) + tail;
  expected += "tallyrep: cannot write Tallyrep.Rpt.tmp" + tail;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, expected);
  EXPECT_EQ(home_.read("Tallyrep.Rpt"), PREVIOUS_REPORT);
  EXPECT_EQ(leftBehind(), std::vector<std::string>());
}

// The ways the previous report may lie, with the report made from the node tables.
struct LayoutCase {
  const char* name;
  Layout layout;
};
const LayoutCase LAYOUTS[] = {
    {"None", Layout::None},
    {"Linked", Layout::Linked},
    {"LinkedToNothing", Layout::LinkedToNothing},
    {"SecondName", Layout::SecondName},
};

class EveryLayout : public FaultInjectionBoard, public ::testing::WithParamInterface<LayoutCase> {};

INSTANTIATE_TEST_SUITE_P(FaultInjection, EveryLayout, ::testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EveryLayout, EveryFailedCallLeavesTheOldReportOrTheRightNewOneAndNoDebris) {
  layout_ = GetParam().layout;
  if ((layout_ == Layout::Linked || layout_ == Layout::LinkedToNothing) && !symbolicLinksWork()) {
    GTEST_SKIP() << "this system makes no symbolic links for the tests";
  }
  checkEveryFault(RunLimits());
}

// Durability: after a power cut the board has its old report or the whole new one, never a
// file whose bytes had not reached the disk in its place (a report with a second name is
// rewritten in place, and put back when that fails). So in the order of a run's calls the last
// write, of the new bytes into the file that is to become the report, is followed by a sync, and
// no rename puts that file in place before it. When that sync fails, the old report stays as it
// was, the file is named, and the run ends with status 1.
struct DurabilityCase {
  const char* name;
  Layout layout;
  bool inDisplay;       // the file written last is beside the display's report, not in the home
  const char* written;  // its name
};
const DurabilityCase DURABILITY_CASES[] = {
    {"Plain", Layout::Plain, false, "Tallyrep.Rpt.tmp"},
    {"None", Layout::None, false, "Tallyrep.Rpt.tmp"},
    {"Linked", Layout::Linked, true, "tallyrep.ans.tmp"},
    {"LinkedToNothing", Layout::LinkedToNothing, true, "tallyrep.ans.tmp"},
    {"SecondName", Layout::SecondName, false, "Tallyrep.Rpt"},
};

class Durability : public FaultInjectionBoard, public ::testing::WithParamInterface<DurabilityCase> {
 protected:
  // The example board: the order of the calls needs no more.
  void SetUp() override {
    const std::string example = std::string(TALLYREP_SOURCE_DIR) + "/examples/board/logs";
    home_.write("logs/server_binkp.log", testing::readFileBytes(example + "/server_binkp.log"));
    home_.write("logs/fidopoll.log", testing::readFileBytes(example + "/fidopoll.log"));
  }
};

INSTANTIATE_TEST_SUITE_P(FaultInjection, Durability, ::testing::ValuesIn(DURABILITY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Durability, TheNewReportIsOnTheDiskBeforeItReplacesTheOldOne) {
  layout_ = GetParam().layout;
  if ((layout_ == Layout::Linked || layout_ == Layout::LinkedToNothing) && !symbolicLinksWork()) {
    GTEST_SKIP() << "this system makes no symbolic links for the tests";
  }
  FaultPlan recorded;
  recorded.recordOrder = true;
  const Outcome clean = run(recorded, RunLimits());
  ASSERT_EQ(clean.status, 0) << clean.errors;
  const std::vector<SystemCall> order = platform::faultCallOrder();
  const auto lastWrite = std::find(order.rbegin(), order.rend(), SystemCall::Write).base();
  ASSERT_NE(lastWrite, order.begin()) << "a report is written";
  const auto sync = std::find(lastWrite, order.end(), SystemCall::Sync);
  ASSERT_NE(sync, order.end()) << "the last bytes written are never put on the disk";
  EXPECT_EQ(std::find(lastWrite, sync, SystemCall::Rename), sync) << "a file takes the report's place before its sync";

  const int syncNumber = static_cast<int>(std::count(order.begin(), sync + 1, SystemCall::Sync));
  const Outcome failed = run(FaultPlan{SystemCall::Sync, syncNumber, EIO}, RunLimits());
  ASSERT_TRUE(platform::faultInjected());
  const std::string written = GetParam().inDisplay ? display_ / GetParam().written : GetParam().written;
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.errors, "tallyrep: cannot write " + written + ": " + reasonOf(EIO) + "\n");
  EXPECT_EQ(home_.read("Tallyrep.Rpt"), previousReport());
  EXPECT_TRUE(layoutKept());
  EXPECT_EQ(leftBehind(), std::vector<std::string>());
}

void FaultInjectionBoard::checkEveryFault(const RunLimits& limits) {
  // The fault-free run: its report, and how many calls of each kind it makes.
  Outcome clean = run(FaultPlan{}, limits);
  ASSERT_EQ(clean.status, 0) << clean.errors;
  ASSERT_EQ(clean.errors, "");
  ASSERT_TRUE(layoutKept());
  const std::string goodReport = withoutDate(home_.read("Tallyrep.Rpt"));
  ASSERT_NE(goodReport, PREVIOUS_REPORT);
  int calls[std::size(CALL_KINDS)];
  for (std::size_t k = 0; k < std::size(CALL_KINDS); ++k) calls[k] = platform::faultCallCount(CALL_KINDS[k].call);
  ASSERT_GT(calls[1], 3) << "the logs should take several read blocks";

  int tried = 0;
  int endedWell = 0;
  std::ostringstream perKind;
  for (std::size_t k = 0; k < std::size(CALL_KINDS); ++k) {
    perKind << ' ' << CALL_KINDS[k].name << '=' << calls[k];
    for (int n = 1; n <= calls[k]; ++n) {
      for (int error : ERRORS) {
        const std::string reason = reasonOf(error);
        SCOPED_TRACE(std::string(CALL_KINDS[k].name) + " #" + std::to_string(n) + " fails with " + reason);
        Outcome outcome = run(FaultPlan{CALL_KINDS[k].call, n, error}, limits);
        ++tried;
        ASSERT_TRUE(platform::faultInjected()) << "the run makes the same calls every time";

        const std::string report = home_.read("Tallyrep.Rpt");
        const std::vector<std::string> leftBehind = this->leftBehind();
        EXPECT_TRUE(layoutKept());

        if (outcome.status == 0) {
          ++endedWell;
          EXPECT_EQ(outcome.errors, "");
          EXPECT_EQ(withoutDate(report), goodReport);
          EXPECT_TRUE(leftBehind.empty()) << leftBehind.front();
          continue;
        }
        ASSERT_EQ(outcome.status, 1) << outcome.errors;
        EXPECT_EQ(report, previousReport()) << "a failed run must not touch the last good report";
        // One line per failure, each naming its file; the injected error is among them.
        std::istringstream lines(outcome.errors);
        bool reasonSeen = false;
        std::vector<std::string> undeleted;
        int lineCount = 0;
        for (std::string line; std::getline(lines, line); ++lineCount) {
          const auto parsed = parseFailureLine(line);
          if (!parsed) {
            ADD_FAILURE() << "not a failure line: " << line;
            continue;
          }
          reasonSeen |= parsed->reason == reason;
          if (parsed->verb == "delete") undeleted.push_back(parsed->file);
        }
        EXPECT_GT(lineCount, 0);
        EXPECT_TRUE(reasonSeen) << outcome.errors;
        // Only a file whose deletion failed may stay, and it was named.
        for (const std::string& name : leftBehind) {
          EXPECT_TRUE(namedUndeleted(name, undeleted)) << name << " left behind without a word: " << outcome.errors;
          fs::remove(fs::path(name).is_absolute() ? name : home_ / name);
        }
      }
    }
  }
  std::cout << "[ fault points ] " << tried << " runs with a failed call (calls of a fault-free run:"
            << perKind.str() << "; " << std::size(ERRORS) << " errors each); " << endedWell
            << " still ended with the right report\n";
  RecordProperty("fault_points", tried);
  EXPECT_GT(tried, 20);
}

// The sort step's own files: a run of the whole report never has enough records to need sorted
// run files, so the sort is failed here on its own, with a budget small enough for dozens of
// them and a merge width that needs more than one round for them.
TEST(FaultInjection, SortStepNamesEveryFailedCallAndLeavesNoSortedRunFiles) {
  if (!EVERY_WAY) GTEST_SKIP() << "too slow where file calls are";
  std::mt19937 random(11);
  std::vector<std::string> lines;
  for (int i = 0; i < 6000; ++i) {
    lines.push_back("2:250/" + std::to_string(random() % 300) + "  03 " + std::to_string(10 + random() % 20) +
                    "          Recv " + std::to_string(random() % 100000));
  }
  std::string input;
  for (const std::string& line : lines) input += line + "\r\n";
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line + "\r\n";
  constexpr std::size_t BUDGET = 4096;
  constexpr std::size_t MERGE_WIDTH = 16;

  testing::TempDir dir;
  dir.write("in", input);
  // As the driver does: the sort's failure is noted, and then its sorted run files are deleted.
  auto sortWith = [&](const FaultPlan& plan, FailureLog& failures) {
    testing::ScopedCurrentDirectory inside(dir.path());
    platform::setFaultPlan(plan);
    SortedRunNames sortedRunNames("sorted");
    failures.note(sortLines("in", "out", BUDGET, sortedRunNames, MERGE_WIDTH));
    for (const std::string& name : sortedRunNames.made()) failures.note("delete", name, platform::deleteFile(name));
    platform::setFaultPlan(FaultPlan{});
  };

  FailureLog clean;
  sortWith(FaultPlan{}, clean);
  ASSERT_TRUE(clean.empty());
  ASSERT_EQ(dir.read("out"), sorted);
  int calls[std::size(CALL_KINDS)];
  {
    testing::ScopedCurrentDirectory inside(dir.path());
    platform::setFaultPlan(FaultPlan{});
    SortedRunNames sortedRunNames("sorted");
    ASSERT_FALSE(sortLines("in", "out", BUDGET, sortedRunNames, MERGE_WIDTH));
    for (const std::string& name : sortedRunNames.made()) ASSERT_FALSE(platform::deleteFile(name));
    for (std::size_t k = 0; k < std::size(CALL_KINDS); ++k) calls[k] = platform::faultCallCount(CALL_KINDS[k].call);
  }
  // Each sorted run file is opened once to be written and once to be read, whatever the size of a
  // pointer makes of the budget.
  ASSERT_GT(calls[0], 2 * static_cast<int>(MERGE_WIDTH) + 2) << "the budget should give more sorted run files than one merge takes";

  int tried = 0;
  for (std::size_t k = 0; k < std::size(CALL_KINDS); ++k) {
    for (int n = 1; n <= calls[k]; ++n) {
      const int error = ERRORS[(k + static_cast<std::size_t>(n)) % std::size(ERRORS)];
      const std::string reason = reasonOf(error);
      SCOPED_TRACE(std::string(CALL_KINDS[k].name) + " #" + std::to_string(n) + " fails with " + reason);
      FailureLog failures;
      sortWith(FaultPlan{CALL_KINDS[k].call, n, error}, failures);
      ++tried;
      std::vector<std::string> undeleted;
      bool reasonSeen = false;
      for (const std::string& message : failures.messages()) {
        const auto parsed = parseFailureLine(message);
        ASSERT_TRUE(parsed && parsed->verb != "lock") << message;
        reasonSeen |= parsed->reason == reason;
        if (parsed->verb == "delete") undeleted.push_back(parsed->file);
      }
      if (failures.empty()) {
        EXPECT_EQ(dir.read("out"), sorted);
      } else {
        EXPECT_TRUE(reasonSeen);
      }
      for (const std::string& name : dir.entries()) {
        if (name == "in" || name == "out") continue;
        EXPECT_NE(std::find(undeleted.begin(), undeleted.end(), name), undeleted.end())
            << name << " left behind without a word";
        fs::remove(dir / name);
      }
    }
  }
  std::cout << "[ fault points ] sort step: " << tried << " sorts with a failed call\n";
  RecordProperty("sort_fault_points", tried);
}

}  // namespace
}  // namespace tallyrep
