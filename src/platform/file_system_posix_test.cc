/*
 * Checks the file functions with the means of a POSIX system: symbolic and hard links, FIFOs, mode
 * bits, sparse files and process limits. The tests that touch the disk work in a TempDir and enter
 * it, because the calls under test get names relative to the current directory. An empty Outcome
 * means success, so EXPECT_FALSE around such a call asserts that it worked.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "testing/test_support.h"

namespace tallyrep::platform {
namespace {

TEST(FileSystemPosix, TurnsBackslashesIntoTheDirectorySeparator) {
  EXPECT_EQ(nativePath("logs\\server_binkp.log"), "logs/server_binkp.log");
  EXPECT_EQ(nativePath("Tallyrep1.txt"), "Tallyrep1.txt");
}

TEST(FileSystemPosix, LookUpFindsFilesThatAreNoDirectory) {
  testing::TempDir dir;
  dir.write("logs/file.log", "x");
  dir.write("read-only", "x");
  chmod((dir / "read-only").c_str(), 0444);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  testing::ScopedCurrentDirectory inside(dir.path());

  for (const char* present : {"logs\\file.log", "read-only", "fifo" /* the reader refuses it */}) {
    EXPECT_TRUE(lookUpFile(present).present) << present;
    EXPECT_FALSE(lookUpFile(present).failure) << present;
  }
  // All of these are answers, not failures. For the path that goes through a regular file the
  // system reports ENOTDIR rather than ENOENT, and both have to count as absent.
  for (const char* absent : {"logs", "logs\\missing.log", "missing\\file.log", "logs\\file.log\\inside", "dangling",
                             "", "logs\\*.log" /* never a pattern */, "logs\\file.lo?"}) {
    EXPECT_FALSE(lookUpFile(absent).present) << absent;
    EXPECT_FALSE(lookUpFile(absent).failure) << absent;
  }
}

TEST(FileSystemPosix, ALookUpThatFailsIsNoMissingFile) {
  testing::TempDir dir;
  // A link to itself can never be resolved, so the system gives up with ELOOP. That does not tell
  // whether a file is there, so it has to come back as a failure.
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  dir.write("closed/file.log", "x");
  chmod((dir / "closed").c_str(), 0);
  testing::ScopedCurrentDirectory inside(dir.path());

  FilePresence presence = lookUpFile("loop");
  EXPECT_FALSE(presence.present);
  ASSERT_TRUE(presence.failure);
  EXPECT_EQ(presence.failure->reason, "Too many levels of symbolic links");
  presence = lookUpFile("closed\\file.log");
  if (geteuid() != 0) {  // root may search any directory
    ASSERT_TRUE(presence.failure);
    EXPECT_EQ(presence.failure->reason, "Permission denied");
  }
  chmod((dir / "closed").c_str(), 0700);
}

// A log past 2 GiB, and past 4 GiB, is looked up, opened and read, with its whole size: a
// 32-bit build must use 64-bit file offsets. (A sparse file, so it takes no room.)
TEST(FileSystemPosix, FilesPastFourGibibytesAreReadWhole) {
  testing::TempDir dir;
  // 4294967296 + 12345 = 4294979641. With the 5 bytes written there the size is 4294979646; cut to
  // 32 bits it would come out as 12350.
  constexpr std::uint64_t FAR = (std::uint64_t{1} << 32) + 12345;
  const int fd = ::open((dir / "large.log").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool written = ::pwrite(fd, "end\r\n", 5, static_cast<off_t>(FAR)) == 5;
  ::close(fd);
  // Decided only after the descriptor is closed, since GTEST_SKIP returns from the test.
  if (!written) GTEST_SKIP() << "the file system takes no file this large";
  testing::ScopedCurrentDirectory inside(dir.path());

  EXPECT_TRUE(lookUpFile("large.log").present);
  InputFile file;
  ASSERT_FALSE(file.open("large.log"));
  EXPECT_EQ(file.size(), FAR + 5);
  // The first byte is not zero, so a read that reports 16 but leaves the buffer untouched fails
  // the comparison with the zeros of the hole.
  char bytes[16] = {1};
  SystemError error;
  ASSERT_EQ(file.read(bytes, sizeof bytes, error), 16) << error.reason;
  EXPECT_EQ(std::string(bytes, 16), std::string(16, '\0'));
}

TEST(FileSystemPosix, DeleteFileRemovesFilesOnlyAndTakesAMissingOneCalmly) {
  testing::TempDir dir;
  dir.write("work", "x");
  dir.write("sub/inner", "x");
  testing::ScopedCurrentDirectory inside(dir.path());

  EXPECT_FALSE(deleteFile("work"));
  EXPECT_FALSE(dir.exists("work"));
  EXPECT_FALSE(deleteFile("work")) << "missing: no error";
  EXPECT_FALSE(deleteFile("sub")) << "a directory is left alone";
  EXPECT_TRUE(dir.exists("sub/inner"));
}

TEST(FileSystemPosix, CheckReplaceableRefusesDirectoriesAndReadOnlyFiles) {
  testing::TempDir dir;
  dir.write("writable", "x");
  dir.write("read-only", "x");
  chmod((dir / "read-only").c_str(), 0444);
  mkdir((dir / "directory").c_str(), 0700);
  testing::ScopedCurrentDirectory inside(dir.path());

  EXPECT_FALSE(checkReplaceable("writable"));
  EXPECT_FALSE(checkReplaceable("missing"));
  ASSERT_TRUE(checkReplaceable("read-only")) << "judged by its mode, also for root";
  EXPECT_EQ(checkReplaceable("read-only")->reason, "Permission denied");
  EXPECT_TRUE(checkReplaceable("directory"));
}

// A file with a second name is rewritten in place. A write that stops part way (here at a
// file size limit, as a full disk would stop it) must leave the old bytes, not half of each.
TEST(FileSystemPosix, ReplaceFileWithASecondNamePutsTheOldBytesBackWhenAWriteStopsPartWay) {
  testing::TempDir dir;
  const std::string oldBytes = "the last good report\r\n";
  // Twice the 4096-byte limit set in the child, so the write cannot finish, while the 22 old bytes
  // still fit under the limit when they are put back.
  const std::string newBytes(8192, 'n');
  dir.write("Tallyrep.Rpt", oldBytes);
  dir.write("Tallyrep.Rpt.tmp", newBytes);
  // Renaming a new file over one of the two names would leave the other on the old file.
  ASSERT_EQ(link((dir / "Tallyrep.Rpt").c_str(), (dir / "second name").c_str()), 0);

  // In a child, so that the limit stays there.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    struct rlimit limit = {4096, 4096};
    // _exit ends the child without running the destructors of objects copied from the parent, such
    // as dir. Status 2 means that the set-up failed, 1 that replaceFile reported something other
    // than expected.
    if (chdir(dir.path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const auto failures = replaceFile("Tallyrep.Rpt.tmp", "Tallyrep.Rpt");
    const bool named = failures.size() == 1 && failures[0].action == "write" && failures[0].name == "Tallyrep.Rpt" &&
                       failures[0].error.code == EFBIG;
    _exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "one failure, naming the report: " << status;
  EXPECT_EQ(dir.read("Tallyrep.Rpt"), oldBytes);
  EXPECT_EQ(dir.read("second name"), oldBytes);
  EXPECT_FALSE(dir.exists("Tallyrep.Rpt.tmp")) << "read and deleted before the old file was touched";
}

TEST(FileSystemPosix, RunLockIsExclusivePerDirectory) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  bool busy = false;
  {
    RunLock first;
    ASSERT_FALSE(first.acquire(busy));
    // Both locks live in one process, so this needs a kind of lock that conflicts there too;
    // traditional fcntl record locks do not.
    RunLock second;
    EXPECT_TRUE(second.acquire(busy));
    EXPECT_TRUE(busy);
  }
  RunLock again;
  EXPECT_FALSE(again.acquire(busy)) << "released with its holder";
  EXPECT_FALSE(busy);
  // Checked while the lock is held again: even then the directory shows no lock file.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "leaves no file behind";
}

}  // namespace
}  // namespace tallyrep::platform
