#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace tallyrep::platform {
namespace {

TEST(FileSystem, TurnsBackslashesIntoTheDirectorySeparator) {
  EXPECT_EQ(nativePath("logs\\server_binkp.log"), "logs/server_binkp.log");
  EXPECT_EQ(nativePath("Tallyrep1.txt"), "Tallyrep1.txt");
}

TEST(FileSystem, FileExistsOnlyForFilesThatAreNoDirectory) {
  testing::TempDir dir;
  dir.write("logs/file.log", "x");
  dir.write("read-only", "x");
  chmod((dir / "read-only").c_str(), 0444);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  testing::ScopedCurrentDirectory inside(dir.path());

  EXPECT_TRUE(fileExists("logs\\file.log"));
  EXPECT_TRUE(fileExists("read-only"));
  EXPECT_TRUE(fileExists("fifo")) << "exists; the reader refuses it";
  EXPECT_FALSE(fileExists("logs"));
  EXPECT_FALSE(fileExists("logs\\missing.log"));
  EXPECT_FALSE(fileExists("dangling"));
  EXPECT_FALSE(fileExists(""));
  EXPECT_FALSE(fileExists("logs\\*.log")) << "never a pattern";
  EXPECT_FALSE(fileExists("logs\\file.lo?"));
}

TEST(FileSystem, DeleteFileRemovesFilesOnlyAndTakesAMissingOneCalmly) {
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

TEST(FileSystem, CheckReplaceableRefusesDirectoriesAndReadOnlyFiles) {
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
TEST(FileSystem, ReplaceFileWithASecondNamePutsTheOldBytesBackWhenAWriteStopsPartWay) {
  testing::TempDir dir;
  const std::string oldBytes = "the last good report\r\n";
  const std::string newBytes(8192, 'n');
  dir.write("Tallyrep.Rpt", oldBytes);
  dir.write("Tallyrep.Rpt.tmp", newBytes);
  ASSERT_EQ(link((dir / "Tallyrep.Rpt").c_str(), (dir / "second name").c_str()), 0);

  // In a child, so that the limit stays there.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    struct rlimit limit = {4096, 4096};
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

TEST(FileSystem, RunLockIsExclusivePerDirectory) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  bool busy = false;
  {
    RunLock first;
    ASSERT_FALSE(first.acquire(busy));
    RunLock second;
    EXPECT_TRUE(second.acquire(busy));
    EXPECT_TRUE(busy);
  }
  RunLock again;
  EXPECT_FALSE(again.acquire(busy)) << "released with its holder";
  EXPECT_FALSE(busy);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "leaves no file behind";
}

}  // namespace
}  // namespace tallyrep::platform
