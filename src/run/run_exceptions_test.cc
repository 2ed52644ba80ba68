// Whole runs in process that end in an exception thrown on one of the scan's threads or on a
// spill's: out of memory, or anything else. The program's exit status says which, and the run leaves
// the board as it found it: the previous report byte for byte, and no work file.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/log_scan.h"
#include "extract/scan_reference.h"
#include "run/run_driver.h"
#include "testing/fault_plan.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using platform::FaultPlan;
using platform::SystemCall;
using platform::Throw;

const std::string PREVIOUS_REPORT = "the last good report\r\n";

// Keeps what runProgram changes for the whole process: the handling of the console's keys,
// which programs started by later tests would inherit, and standard error, which is read.
class ProgramSurroundings {
 public:
  ProgramSurroundings() : previousErrors_(std::cerr.rdbuf(errors_.rdbuf())) {
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) handlers_[i] = std::signal(SIGNALS[i], SIG_DFL);
  }
  ~ProgramSurroundings() {
    std::cerr.rdbuf(previousErrors_);
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) std::signal(SIGNALS[i], handlers_[i]);
  }
  std::string errors() const { return errors_.str(); }

 private:
#ifdef SIGHUP
  static constexpr int SIGNALS[] = {SIGINT, SIGQUIT, SIGHUP};
#else
  static constexpr int SIGNALS[] = {SIGINT};
#endif
  std::ostringstream errors_;
  std::streambuf* previousErrors_;
  void (*handlers_[std::size(SIGNALS)])(int);
};

class RunExceptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logs of many addresses, read in small blocks into a node table that spills sorted run files
    // (work files) while the logs are scanned.
    testing::generateBoard(home_.path(), "1M", 5, "addresses");
    home_.write("Tallyrep.Rpt", PREVIOUS_REPORT);
    // A read late in the scan of the logs, when the table has spilled.
    testing::ScopedCurrentDirectory inside(home_.path());
    platform::setFaultPlan(FaultPlan{});
    TransferList transfers;
    static_cast<void>(scanLogs(transfers, LIMITS.scan));
    lateRead_ = platform::faultCallCount(SystemCall::Read) - 1;
    ASSERT_GT(lateRead_, 100);
  }

  void TearDown() override { platform::setFaultPlan(FaultPlan{}); }

  struct Ending {
    int status;
    std::string errors;
  };

  Ending runWith(const FaultPlan& plan) {
    testing::ScopedCurrentDirectory inside(home_.path());
    ProgramSurroundings surroundings;
    platform::setFaultPlan(plan);
    std::string name = "tallyrep";
    char* argv[] = {name.data(), nullptr};
    const int status = runProgram(1, argv, LIMITS);
    EXPECT_TRUE(platform::faultInjected());
    return Ending{status, surroundings.errors()};
  }

  void expectBoardAsItWas() {
    EXPECT_TRUE(home_.read("Tallyrep.Rpt") == PREVIOUS_REPORT) << "the last good report was replaced";
    EXPECT_EQ(home_.entries(), (std::vector<std::string>{"Tallyrep.Rpt", "logs"}));
  }

  static inline const RunLimits LIMITS{16 * 1024, ScanOptions{2, 4096}};
  testing::TempDir home_;
  int lateRead_ = 0;
};

TEST_F(RunExceptions, OutOfMemoryOnAScanThreadEndsTheRunWithStatusOneAndSaysSo) {
  const Ending ending = runWith({.call = SystemCall::Read, .failAt = lateRead_, .thrown = Throw::BadAlloc});
  EXPECT_EQ(ending.status, 1);
  EXPECT_EQ(ending.errors, "tallyrep: out of memory\n");
  expectBoardAsItWas();
}

TEST_F(RunExceptions, OutOfMemoryInASpillEndsTheRunWithStatusOneAndSaysSo) {
  // The first write on a thread other than the driver's is a spill's, on the spill's thread.
  const Ending ending =
      runWith({.call = SystemCall::Write, .failAt = 1, .thrown = Throw::BadAlloc, .otherThreadsOnly = true});
  EXPECT_EQ(ending.status, 1);
  EXPECT_EQ(ending.errors, "tallyrep: out of memory\n");
  expectBoardAsItWas();
}

TEST_F(RunExceptions, AnyOtherExceptionOnAScanThreadEndsTheRunWithStatus255) {
  const Ending ending = runWith({.call = SystemCall::Read, .failAt = lateRead_, .thrown = Throw::RuntimeError});
  EXPECT_EQ(ending.status, 255);
  EXPECT_EQ(ending.errors, "");
  expectBoardAsItWas();
}

}  // namespace
}  // namespace tallyrep
