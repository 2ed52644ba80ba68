// Line reader cases that only POSIX can set up: a named pipe under a file's name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run/line_reader.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

TEST(LineReaderPosix, RefusesWhatIsNotARegularFileAndKeepsTheReason) {
  testing::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0700), 0);
  for (const char* name : {"fifo", "directory", "missing"}) {
    LineReader reader;
    const platform::Outcome failure = reader.openForReading(dir / name);  // the FIFO must not buffer
    ASSERT_TRUE(failure) << name;
    EXPECT_FALSE(failure->reason.empty());
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_FALSE(reader.close()) << "the failure was told by the open";
  }
}

}  // namespace
}  // namespace tallyrep
