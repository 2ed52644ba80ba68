// What only Windows has: sharing modes, file attributes and device names.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "testing/test_support.h"

namespace tallyrep::platform {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

class FileSystemWin32 : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: home must exist before inHome takes
  // its path, and inHome must end before home does.
  TempDir home;
  ScopedCurrentDirectory inHome{home.path()};
};

// A handle held the way another program holds a file.
class OtherProgramsHandle {
 public:
  // handle_ must stay declared before error_, because members are initialised in declaration order
  // and GetLastError has to run right after CreateFileA. The code means something only when
  // opened() is false.
  OtherProgramsHandle(const char* name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING)
      : handle_(CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(GetLastError()) {}
  ~OtherProgramsHandle() {
    if (opened()) CloseHandle(handle_);
  }
  bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }
  void write(std::string_view bytes) {
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  }

 private:
  HANDLE handle_;
  DWORD error_;
};

// Makes one read of at most 256 bytes. A result of zero or below gives an empty string, so a
// caller cannot tell the end of the file from a failed read.
std::string readSome(InputFile& file) {
  char buffer[256];
  SystemError error;
  long got = file.read(buffer, sizeof buffer, error);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

TEST_F(FileSystemWin32, ALogTheMailerHoldsOpenForWritingCanBeRead) {
  home.write("logs/server_binkp.log", "");
  // A mailer appends to its log and lets others read it, as the common ones do.
  OtherProgramsHandle mailer("logs\\server_binkp.log", GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_TRUE(mailer.opened());
  mailer.write("first line\r\n");
  InputFile log;
  // open gives back a failure when there is one, so false means it worked. The writer already
  // holds the file, so this open must itself allow others to write or Windows would refuse it.
  ASSERT_FALSE(log.open("logs\\server_binkp.log"));
  // The mailer goes on writing while the run reads: the run reads the log as it was when
  // opened, and leaves the rest for the next run.
  mailer.write("second line\r\n");
  // The file holds 25 bytes by now, 12 of them from the first line. All would fit the buffer, so
  // stopping at 12 shows a limit set at opening.
  EXPECT_EQ(readSome(log), "first line\r\n");
  EXPECT_EQ(readSome(log), "");
  InputFile nextRun;
  ASSERT_FALSE(nextRun.open("logs\\server_binkp.log"));
  EXPECT_EQ(readSome(nextRun), "first line\r\nsecond line\r\n");
}

TEST_F(FileSystemWin32, ALogHeldWithoutSharingIsAFailureWithTheSystemsReason) {
  home.write("logs/server_binkp.log", "line\r\n");
  OtherProgramsHandle locker("logs\\server_binkp.log", GENERIC_WRITE, 0);
  ASSERT_TRUE(locker.opened());
  InputFile log;
  auto failure = log.open("logs\\server_binkp.log");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(failure->reason.empty());
  // Windows message texts usually end with a full stop and a line break; the reason must carry
  // neither, so that it can stand inside a line of output.
  EXPECT_EQ(failure->reason.find_first_of("\r\n"), std::string::npos) << failure->reason;
  EXPECT_NE(failure->reason.back(), '.');
}

TEST_F(FileSystemWin32, WrittenFilesAreNotSharedWhileOpen) {
  OutputFile report;
  ASSERT_FALSE(report.open("Tallyrep.Rpt.tmp"));
  // This handle shares reading and writing, so the output file's write access alone is not what
  // turns it away.
  OtherProgramsHandle reader("Tallyrep.Rpt.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_FALSE(reader.opened());
  EXPECT_EQ(reader.error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // And a file someone else holds cannot be taken over for writing.
  OtherProgramsHandle holder("Tallyrep1.txt", GENERIC_READ, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_TRUE(holder.opened());
  OutputFile records;
  auto failure = records.open("Tallyrep1.txt");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ERROR_SHARING_VIOLATION);
}

TEST_F(FileSystemWin32, HiddenAndSystemFilesAreNotDeletedAndReadOnlyOnesFail) {
  home.write("Tallyrep1.txt", "hidden");
  home.write("Tallyrep2.txt", "system");
  home.write("Tallyrep.Rpt.tmp", "read-only");
  ASSERT_TRUE(SetFileAttributesA("Tallyrep1.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA("Tallyrep2.txt", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA("Tallyrep.Rpt.tmp", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(lookUpFile("Tallyrep1.txt").present);
  EXPECT_TRUE(lookUpFile("Tallyrep2.txt").present);
  // No failure is reported here although the file stays, as the final listing shows; only the
  // read-only file gives an error.
  EXPECT_FALSE(deleteFile("Tallyrep1.txt"));
  EXPECT_FALSE(deleteFile("Tallyrep2.txt"));
  auto failure = deleteFile("Tallyrep.Rpt.tmp");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(home.entries(), (std::vector<std::string>{"Tallyrep.Rpt.tmp", "Tallyrep1.txt", "Tallyrep2.txt"}));
}

TEST_F(FileSystemWin32, ReadOnlyReportIsNotReplaceable) {
  home.write("Tallyrep.Rpt", "old");
  ASSERT_TRUE(SetFileAttributesA("Tallyrep.Rpt", FILE_ATTRIBUTE_READONLY));
  auto failure = checkReplaceable("Tallyrep.Rpt");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ERROR_ACCESS_DENIED);
  // SetFileAttributesA replaces the whole attribute set, so setting hidden also clears read-only.
  // Hidden alone does not stop a replacement.
  ASSERT_TRUE(SetFileAttributesA("Tallyrep.Rpt", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(checkReplaceable("Tallyrep.Rpt"));
}

TEST_F(FileSystemWin32, DevicesAreRefusedAndWildcardFormsNeverMatch) {
  InputFile input;
  auto failure = input.open("NUL");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, "not a regular file");
  OutputFile output;
  EXPECT_TRUE(output.open("NUL"));

  home.write("Tallyrep1.txt", "x");
  // Windows file searches also treat <, > and the double quote as wildcards, so these names could
  // reach Tallyrep1.txt if handed to a search as patterns.
  for (std::string_view pattern : {"Tallyrep<.txt", "Tallyrep1>txt", "Tallyrep1\"txt", "Tallyrep1.tx?"}) {
    EXPECT_FALSE(lookUpFile(pattern).present) << pattern;
    EXPECT_FALSE(deleteFile(pattern)) << pattern;
  }
  EXPECT_TRUE(lookUpFile("Tallyrep1.txt").present);
}

TEST_F(FileSystemWin32, RunLockIsAFileThatOnlyLivesWhileHeld) {
  home.write("Tallyrep.lck", "left behind by a machine that went down");
  {
    RunLock lock;
    bool busy = true;
    ASSERT_FALSE(lock.acquire(busy));  // a leftover lock file does not block
    EXPECT_EQ(home.entries(), std::vector<std::string>{"Tallyrep.lck"});
    // The intruder asks only to read and shares everything, so the refusal comes from the way the
    // lock holds its file.
    OtherProgramsHandle intruder("Tallyrep.lck", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_FALSE(intruder.opened());
  }
  EXPECT_TRUE(home.entries().empty());
}

}  // namespace
}  // namespace tallyrep::platform
