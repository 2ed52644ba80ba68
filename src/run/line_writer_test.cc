/*
 * Checks the bytes written and the failures reported, through a string in memory and through real
 * files. Written files are compared after close(), since the last bytes may still sit in the
 * buffer. When an open fails, that call alone reports it: the next line is dropped and close()
 * returns nothing.
 */
#include "run/line_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

TEST(LineWriter, EndsEveryLineWithCrLfAndWritesTextsUnchanged) {
  std::string written;
  LineWriter writer;
  writer.openInMemory(written);
  writer.writeText("a\xB3");
  writer.writeText("");
  writer.writeText("b");
  writer.endLine();
  writer.endLine();
  writer.writeLine("c");
  EXPECT_FALSE(writer.close());
  // The literal is split because b is a hex digit and would be read into the \xB3 escape.
  EXPECT_EQ(written, "a\xB3" "b\r\n\r\nc\r\n");
}

TEST(LineWriter, EmptiesAnExistingFileAndWritesMoreThanItsBuffer) {
  testing::TempDir dir;
  dir.write("out", std::string(1000, 'o'));
  LineWriter writer;
  ASSERT_FALSE(writer.openForWriting(dir / "out"));
  EXPECT_EQ(dir.read("out"), "") << "emptied at open";
  std::string expected;
  // These lines come to 618,890 bytes, over nine buffers of 65,536, so flushes fall at many places
  // within them.
  for (int i = 0; i < 20000; ++i) {
    std::string line = std::to_string(i) + std::string(i % 50, 'x');
    writer.writeLine(line);
    expected += line + "\r\n";
  }
  std::string big(200000, 'b');  // larger than the buffer: written straight through
  writer.writeLine(big);
  expected += big + "\r\n";
  EXPECT_FALSE(writer.close(/*toDisk=*/true));
  EXPECT_EQ(dir.read("out"), expected);
}

TEST(LineWriter, ReportsAFileThatCannotBeCreated) {
  testing::TempDir dir;
  LineWriter writer;
  const platform::Outcome failure = writer.openForWriting(dir / "missing-directory/out");
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->reason.empty()) << "the system's reason";
  writer.writeLine("dropped");
  EXPECT_FALSE(writer.close()) << "the failure was told by the open";
}

TEST(LineWriter, RefusesADeviceInsteadOfWritingIntoIt) {
  LineWriter writer;
  // Refused at the open, before any write could fail for lack of space.
  const platform::Outcome failure = writer.openForWriting("/dev/full");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, "not a regular file");
  writer.writeLine("x");
  EXPECT_FALSE(writer.close());
}

}  // namespace
}  // namespace tallyrep
