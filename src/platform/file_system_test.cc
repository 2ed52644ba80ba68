/*
 * Checks the file functions with expectations that hold on POSIX and Windows alike. The fixture
 * gives the tests a directory of their own; files are laid out and verified through TempDir and
 * the standard library, and readAll also reads one back through InputFile. An Outcome without a
 * value is a success, so EXPECT_FALSE asserts that a call worked.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/test_support.h"

namespace tallyrep::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCurrentDirectory;
using testing::TempDir;

// The platform's file functions work with names relative to the current directory.
class FileSystem : public ::testing::Test {
 protected:
  // home has to be declared first: inHome is initialised from its path, and is destroyed before
  // it.
  TempDir home;
  ScopedCurrentDirectory inHome{home.path()};
};

// On failure the reason is returned in place of the content, so that a failing comparison shows
// it. Nine bytes come in as reads of 7, 2 and 0, where 0 is the end of the file.
std::string readAll(std::string_view name) {
  InputFile file;
  if (auto failure = file.open(name)) return "open failed: " + failure->reason;
  std::string bytes;
  char buffer[7];  // small, so that reading takes several calls
  SystemError error;
  long got;
  while ((got = file.read(buffer, sizeof buffer, error)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  if (got < 0) return "read failed: " + error.reason;
  return bytes;
}

TEST_F(FileSystem, LookUpFindsFilesOnlyAndNeverPatterns) {
  home.write("logs/server_binkp.log", "x");
  // Tallyrep?.txt and *.txt below would match this file in a Windows directory search, so a lookup
  // that passed them on would report it as present.
  home.write("Tallyrep1.txt", "");
  struct Case {
    std::string_view name;
    bool exists;
  };
  const Case cases[] = {
      {"logs\\server_binkp.log", true},
      {"Tallyrep1.txt", true},  // empty, but a file
      {"logs", false},          // a directory
      {"logs\\fidopoll.log", false},
      {"missing\\fidopoll.log", false},
      {"Tallyrep1.txt\\fidopoll.log", false},  // a file on the path
      {"", false},
      {"Tallyrep?.txt", false},
      {"*.txt", false},
      {"logs\\*", false},
  };
  for (const Case& c : cases) {
    const FilePresence presence = lookUpFile(c.name);
    EXPECT_EQ(presence.present, c.exists) << c.name;
    EXPECT_FALSE(presence.failure) << c.name << ": " << presence.failure->reason;
  }
}

TEST_F(FileSystem, DeleteFileRemovesFilesAndLeavesDirectoriesAndMissingNamesAlone) {
  home.write("Tallyrep1.txt", "records");
  fs::create_directory("Tallyrep2.txt");
  EXPECT_FALSE(deleteFile("Tallyrep1.txt"));
  EXPECT_FALSE(deleteFile("Tallyrep2.txt"));
  EXPECT_FALSE(deleteFile("Tallyrep3.txt"));
  EXPECT_FALSE(deleteFile("Tallyrep?.txt"));
  EXPECT_EQ(home.entries(), std::vector<std::string>{"Tallyrep2.txt"});
}

TEST_F(FileSystem, OutputFileEmptiesAnExistingFileAtOpenAndWritesBytesUnchanged) {
  home.write("Tallyrep.Rpt", std::string(1000, 'x'));
  OutputFile file;
  ASSERT_FALSE(file.open("Tallyrep.Rpt"));
  // Measured before any write, so it is the open itself that has to cut the 1000 old bytes.
  EXPECT_EQ(fs::file_size("Tallyrep.Rpt"), 0u);
  // The length is given because of the NUL in the middle. Text mode on Windows would turn a bare
  // \n into \r\n and could take 0x1A for the end of the file.
  const std::string bytes("a\r\nb\n\0\x1A\xC4\xFF", 9);
  EXPECT_FALSE(file.write(bytes.data(), bytes.size()));
  EXPECT_FALSE(file.sync());
  EXPECT_FALSE(file.close());
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(home.read("Tallyrep.Rpt"), bytes);
  EXPECT_EQ(readAll("Tallyrep.Rpt"), bytes);
}

TEST_F(FileSystem, InputFileReadsTheFileAsItWasWhenOpened) {
  // A log the mailer goes on writing: what it appends during a run is left for the next one.
  home.write("logs/fidopoll.log", "Mar 07 23:59 first line\r\n");
  InputFile file;
  ASSERT_FALSE(file.open("logs\\fidopoll.log"));
  {
    std::ofstream mailer(home / "logs/fidopoll.log", std::ios::binary | std::ios::app);
    mailer << "Mar 08 00:00 appended later\r\n";
  }
  std::string bytes;
  // The first line is 25 bytes: five full reads, then a sixth that returns 0 although the file has
  // grown by then.
  char buffer[5];
  SystemError error;
  for (long got; (got = file.read(buffer, sizeof buffer, error)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  EXPECT_EQ(bytes, "Mar 07 23:59 first line\r\n");
}

TEST_F(FileSystem, OpenFailuresCarryTheSystemsReason) {
  fs::create_directory("logs");
  InputFile input;
  for (std::string_view name : {"logs\\server_binkp.log", "logs", ""}) {
    auto failure = input.open(name);
    ASSERT_TRUE(failure) << name;
    EXPECT_FALSE(failure->reason.empty()) << name;
    EXPECT_NE(failure->reason.back(), '\n') << name;
    EXPECT_NE(failure->reason.back(), '.') << name;
    EXPECT_FALSE(input.isOpen());
  }
  OutputFile output;
  EXPECT_TRUE(output.open("missing\\Tallyrep.Rpt"));
  EXPECT_TRUE(output.open("logs"));
  EXPECT_FALSE(output.isOpen());
}

TEST_F(FileSystem, CheckReplaceableRefusesDirectoriesAndFilesWithoutWritePermission) {
  EXPECT_FALSE(checkReplaceable("Tallyrep.Rpt"));
  home.write("Tallyrep.Rpt", "old");
  EXPECT_FALSE(checkReplaceable("Tallyrep.Rpt"));
  // All three write bits go, which on Windows comes out as the read-only attribute.
  fs::permissions("Tallyrep.Rpt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(checkReplaceable("Tallyrep.Rpt"));
  fs::create_directory("Tallyrep2.txt");
  EXPECT_TRUE(checkReplaceable("Tallyrep2.txt"));
}

TEST_F(FileSystem, RunLockIsExclusiveAndLeavesNothingBehind) {
  {
    RunLock first;
    // Starts as true, so acquire itself has to clear it.
    bool busy = true;
    ASSERT_FALSE(first.acquire(busy));
    EXPECT_FALSE(busy);
    RunLock second;
    EXPECT_TRUE(second.acquire(busy));
    EXPECT_TRUE(busy);
  }
  // Looked at only after both locks are gone: on Windows the lock file exists while the lock is
  // held and is deleted when its handle closes.
  EXPECT_TRUE(home.entries().empty());
  RunLock again;
  bool busy = true;
  EXPECT_FALSE(again.acquire(busy));
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace tallyrep::platform
