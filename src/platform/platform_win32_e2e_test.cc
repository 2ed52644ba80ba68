// Runs of the real tallyrep.exe that meet what only Windows has: files held open by other
// programs, read-only attributes, and a second run's lock.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::RunResult;
using testing::TempDir;

// A handle held the way another program holds a file, for as long as it lives.
class HeldFile {
 public:
  HeldFile(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(WindowsRun, LeavesOnlyTheReportBehind) {
  TempDir board;
  board.write("logs/server_binkp.log", "");
  RunResult run = testing::runTallyrep(board.path(), {"Example", "Board"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(board.entries(), (std::vector<std::string>{"Tallyrep.Rpt", "logs"}));
}

TEST(WindowsRun, ReadsALogTheMailerHoldsOpen) {
  TempDir board;
  board.write("logs/server_binkp.log", "");
  board.write("logs/fidopoll.log", "");
  HeldFile serverLog(board / "logs/server_binkp.log", GENERIC_WRITE, FILE_SHARE_READ);
  HeldFile pollLog(board / "logs/fidopoll.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(serverLog.opened() && pollLog.opened());
  RunResult run = testing::runTallyrep(board.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(board.exists("Tallyrep.Rpt"));
}

TEST(WindowsRun, AReportThatCannotBeReplacedStaysAsItWas) {
  TempDir board;
  board.write("Tallyrep.Rpt", "old report");
  {
    // A viewer that has the report open and does not let it be renamed over.
    HeldFile viewer(board / "Tallyrep.Rpt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(viewer.opened());
    RunResult run = testing::runTallyrep(board.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.rfind("tallyrep: cannot write Tallyrep.Rpt: ", 0), 0u) << run.errors;
  }
  ASSERT_TRUE(SetFileAttributesA((board / "Tallyrep.Rpt").c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult run = testing::runTallyrep(board.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors.rfind("tallyrep: cannot write Tallyrep.Rpt: ", 0), 0u) << run.errors;
  EXPECT_EQ(run.errors.find('\r'), std::string::npos);
  EXPECT_EQ(board.read("Tallyrep.Rpt"), "old report");
  EXPECT_EQ(board.entries(), std::vector<std::string>{"Tallyrep.Rpt"});
  SetFileAttributesA((board / "Tallyrep.Rpt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsRun, StopsWhileAnotherRunHoldsTheDirectory) {
  TempDir board;
  {
    testing::ScopedCurrentDirectory inBoard(board.path());
    platform::RunLock otherRun;
    bool busy = false;
    ASSERT_FALSE(otherRun.acquire(busy));
    RunResult run = testing::runTallyrep(board.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "tallyrep: another tallyrep run is working in this directory\n");
  }
  EXPECT_TRUE(board.entries().empty());
  EXPECT_EQ(testing::runTallyrep(board.path()).status, 0);
}

}  // namespace
}  // namespace tallyrep
