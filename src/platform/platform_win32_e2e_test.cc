// Runs of the real tallyrep.exe that meet what only Windows has: files held open by other
// programs, read-only attributes, and a second run's lock.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::withoutDate;

// A handle held the way another program holds a file, for as long as it lives.
class HeldFile {
 public:
  // OPEN_ALWAYS creates a missing file, so opened() does not prove that the file was there before;
  // the tests write theirs first.
  HeldFile(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(PlatformWin32, LeavesOnlyTheReportBehind) {
  TempDir board;
  board.write("logs/server_binkp.log", "");
  RunResult run = testing::runTallyrep(board.path(), {"Example", "Board"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // The listing is complete, so a temporary or lock file left over would fail here.
  EXPECT_EQ(board.entries(), (std::vector<std::string>{"Tallyrep.Rpt", "logs"}));
}

TEST(PlatformWin32, ABoardWithoutLogsIsToldWithItsWindowsPath) {
  TempDir board;
  RunResult run = testing::runTallyrep(board.path());
  EXPECT_EQ(run.status, 0);
  char full[MAX_PATH];
  // Works on the text of the path alone, so the missing logs directory does not matter; 0 means
  // failure.
  ASSERT_NE(GetFullPathNameA((board.path() + "\\logs").c_str(), MAX_PATH, full, nullptr), 0u);
  EXPECT_EQ(run.errors, "tallyrep: no logs in " + std::string(full) +
                            " (server_binkp.log, fidopoll.log); the report is empty\n");
  EXPECT_EQ(board.entries(), std::vector<std::string>{"Tallyrep.Rpt"});
}

TEST(PlatformWin32, ReadsALogTheMailerHoldsOpen) {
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

TEST(PlatformWin32, AReportThatCannotBeReplacedStaysAsItWas) {
  TempDir board;
  board.write("logs/server_binkp.log", "");
  board.write("Tallyrep.Rpt", "old report");
  {
    // A viewer that has the report open and does not let it be renamed over.
    HeldFile viewer(board / "Tallyrep.Rpt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(viewer.opened());
    RunResult run = testing::runTallyrep(board.path());
    EXPECT_EQ(run.status, 1);
    // rfind from position 0 can match only at the start, so this checks a prefix; the system's
    // reason follows and is shown if the check fails.
    EXPECT_EQ(run.errors.rfind("tallyrep: cannot write Tallyrep.Rpt: ", 0), 0u) << run.errors;
  }
  // The viewer's handle is closed by now, so this second run fails for another cause, the
  // read-only attribute.
  ASSERT_TRUE(SetFileAttributesA((board / "Tallyrep.Rpt").c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult run = testing::runTallyrep(board.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors.rfind("tallyrep: cannot write Tallyrep.Rpt: ", 0), 0u) << run.errors;
  EXPECT_EQ(run.errors.find('\r'), std::string::npos);
  EXPECT_EQ(board.read("Tallyrep.Rpt"), "old report");
  EXPECT_EQ(board.entries(), (std::vector<std::string>{"Tallyrep.Rpt", "logs"}));
  // Windows refuses to delete a read-only file, so the attribute comes off before the directory
  // goes.
  SetFileAttributesA((board / "Tallyrep.Rpt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

const char SERVER_LOG[] = "Mar 01 00:05 [1] Authenticating 2:250/1@fidonet\r\nMar 01 00:05 [1] Receiving a.pkt (1234 bytes)\r\n";

// A board home and, beside it, a directory where a BBS shows files to its callers.
struct BoardBesideDisplay {
  // Leaves text empty and writes no report, so each test sets up for itself what report() and
  // shown() name before its run.
  BoardBesideDisplay() {
    root.write("home/logs/server_binkp.log", SERVER_LOG);
    CreateDirectoryA((root / "text").c_str(), nullptr);
  }
  std::string home() const { return root / "home"; }
  std::string report() const { return root / "home/Tallyrep.Rpt"; }
  std::string shown() const { return root.path() + "\\text\\tallyrep.ans"; }

  TempDir root;
};

// Gives the text to compare with: the same log run in an ordinary directory. withoutDate must be
// applied to the other side too. EXPECT_EQ is used because ASSERT_EQ cannot return from a function
// with a result.
std::string plainReport() {
  TempDir board;
  board.write("logs/server_binkp.log", SERVER_LOG);
  EXPECT_EQ(testing::runTallyrep(board.path()).status, 0);
  return withoutDate(board.read("Tallyrep.Rpt"));
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, and the callers compare whole vectors.
  std::sort(names.begin(), names.end());
  return names;
}

DWORD linkCount(const std::string& path) {
  // Access 0 is enough to read a file's information.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // Zeroed first, so a file that cannot be opened counts 0 links and fails a comparison with 2.
  BY_HANDLE_FILE_INFORMATION information{};
  if (file != INVALID_HANDLE_VALUE) {
    GetFileInformationByHandle(file, &information);
    CloseHandle(file);
  }
  return information.nNumberOfLinks;
}

TEST(PlatformWin32, AReportWithASecondNameIsRewrittenSoThatBothNamesShowIt) {
  BoardBesideDisplay board;
  board.root.write("text/tallyrep.ans", "old report");
  // The first argument is the new name: the report becomes a second name of the file in text.
  ASSERT_TRUE(CreateHardLinkA(board.report().c_str(), board.shown().c_str(), nullptr));
  ASSERT_EQ(linkCount(board.report()), 2u);

  RunResult run = testing::runTallyrep(board.home());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const std::string expected = plainReport();
  EXPECT_EQ(withoutDate(board.root.read("home/Tallyrep.Rpt")), expected);
  EXPECT_EQ(withoutDate(board.root.read("text/tallyrep.ans")), expected);
  // Putting a new file in the report's place would cut the tie, leaving the count at 1 and the old
  // text under the other name.
  EXPECT_EQ(linkCount(board.report()), 2u) << "still one file with two names";
}

// Windows makes symbolic links only with developer mode or a privilege; wine 8 says it made
// one and makes none. Where none can be made, there is nothing to test.
bool makeSymbolicLink(const std::string& link, const std::string& target) {
  CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The attributes are those of the link itself, not of its target, so a link to nothing is
  // recognised too.
  const DWORD attributes = GetFileAttributesA(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(PlatformWin32, TheFileASymbolicLinkLeadsToIsReplacedAndTheLinkStays) {
  for (bool toNothing : {false, true}) {
    SCOPED_TRACE(toNothing ? "a link to nothing" : "a link to the old report");
    BoardBesideDisplay board;
    if (!toNothing) board.root.write("text/tallyrep.ans", "old report");
    // A relative target is resolved from the link's own directory: from home, ..\text leads to the
    // text directory beside it.
    if (!makeSymbolicLink(board.report(), "..\\text\\tallyrep.ans")) {
      // Skipping returns from the whole test, so the second case is not tried either.
      GTEST_SKIP() << "this system makes no symbolic links for the tests";
    }
    RunResult run = testing::runTallyrep(board.home());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(withoutDate(board.root.read("text/tallyrep.ans")), plainReport());
    EXPECT_NE(GetFileAttributesA(board.report().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "still a link";
    EXPECT_EQ(namesIn(board.root / "text"), std::vector<std::string>{"tallyrep.ans"});
  }
}

// Wine's ntdll exports this function and that of Windows does not.
bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

TEST(PlatformWin32, TheNewReportKeepsTheOldOnesAttributes) {
  if (underWine()) GTEST_SKIP() << "wine's ReplaceFile does not carry attributes over";
  TempDir board;
  board.write("Tallyrep.Rpt", "old report");
  // This attribute does not block replacement as read-only does, so the run can succeed and the
  // new file be checked for it.
  ASSERT_TRUE(SetFileAttributesA((board / "Tallyrep.Rpt").c_str(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  RunResult run = testing::runTallyrep(board.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(GetFileAttributesA((board / "Tallyrep.Rpt").c_str()) & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, 0u);
}

TEST(PlatformWin32, StopsWhileAnotherRunHoldsTheDirectory) {
  TempDir board;
  {
    // The lock is taken in the current directory, so the test has to enter the board first.
    // Leaving the block releases otherRun before inBoard, in reverse order.
    testing::ScopedCurrentDirectory inBoard(board.path());
    platform::RunLock otherRun;
    bool busy = false;
    ASSERT_FALSE(otherRun.acquire(busy));
    RunResult run = testing::runTallyrep(board.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "tallyrep: another tallyrep run is working in this directory\n");
  }
  // The refused run wrote no report, and the lock's file is gone with otherRun.
  EXPECT_TRUE(board.entries().empty());
  EXPECT_EQ(testing::runTallyrep(board.path()).status, 0);
}

}  // namespace
}  // namespace tallyrep
