#include "run/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using Lines = std::vector<std::string>;

Lines readAll(LineReader& reader) {
  Lines lines;
  while (!reader.atEnd()) lines.emplace_back(reader.readLine());
  return lines;
}

Lines readAllInMemory(std::string_view bytes, std::size_t bufferSize) {
  LineReader reader(bufferSize);
  reader.openInMemory(bytes);
  Lines lines = readAll(reader);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "") << "after the end";
  return lines;
}

// Every case is read with buffer sizes that put each buffer boundary at every place of these
// short texts, and with the default buffer.
const std::size_t BUFFER_SIZES[] = {1, 2, 3, 4, 5, 7, 128, LineReader::DEFAULT_BUFFER_SIZE};

TEST(LineReader, SplitsLinesAtCrLfOrCrLfAndStopsAt0x1A) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"abc\r\ndef", {"abc", "def"}},
      {"abc\r\n\r\n", {"abc", ""}},
      {"abc\r\r\ndef\r\n", {"abc", "", "def"}},
      {"abc\ndef\r\n", {"abc", "def"}},          // a lone LF ends a line too
      {"abc\n\ndef\n", {"abc", "", "def"}},      // LF-only files, as written on POSIX
      {"abc\rdef\r", {"abc", "def"}},            // a lone CR as well
      {"abc\n\r", {"abc", ""}},                  // LF CR is two line ends, not one
      {"abc\x1A" "def\r\n", {"abc"}},            // 0x1A ends the file
      {"\x1A" "abc", {}},
      {"abc\r\n\x1A\r\n", {"abc"}},
      {"abc\r\x1A", {"abc"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},  // NUL is an ordinary byte
      {"\r\n", {""}},
      {"\n", {""}},
      {"last line without end", {"last line without end"}},
  };
  for (const Case& c : cases) {
    for (std::size_t bufferSize : BUFFER_SIZES) {
      EXPECT_EQ(readAllInMemory(c.bytes, bufferSize), c.lines) << "buffer " << bufferSize << ": " << c.bytes;
    }
  }
}

TEST(LineReader, TakesACrLfSplitBetweenTwoBuffersAsOneLineEnd) {
  std::string bytes(127, 'x');
  bytes += "\r\nnext\r\n";  // CR is the 128th byte, LF the 129th
  EXPECT_EQ(readAllInMemory(bytes, 128), (Lines{std::string(127, 'x'), "next"}));
  // The LF may also be the only byte of the next buffer, and the last byte of the file.
  EXPECT_EQ(readAllInMemory("ab\r\n", 3), (Lines{"ab"}));
  EXPECT_EQ(readAllInMemory("ab\r\ncd", 3), (Lines{"ab", "cd"}));
}

TEST(LineReader, ReturnsLinesMuchLongerThanItsBufferWhole) {
  std::string longLine;
  for (int i = 0; i < 10000; ++i) longLine += static_cast<char>('a' + i % 26);
  const std::string bytes = "short\r\n" + longLine + "\r\n" + longLine;
  for (std::size_t bufferSize : {std::size_t{128}, std::size_t{4096}, LineReader::DEFAULT_BUFFER_SIZE}) {
    EXPECT_EQ(readAllInMemory(bytes, bufferSize), (Lines{"short", longLine, longLine})) << bufferSize;
  }
}

TEST(LineReader, ReadsAFileAndCanBeReopened) {
  testing::TempDir dir;
  dir.write("log", "one\r\ntwo\nthree");
  LineReader reader(4);
  ASSERT_FALSE(reader.openForReading(dir / "log"));
  EXPECT_EQ(readAll(reader), (Lines{"one", "two", "three"}));
  EXPECT_FALSE(reader.close());
  EXPECT_TRUE(reader.atEnd());
  EXPECT_FALSE(reader.close());  // closing twice does nothing
  ASSERT_FALSE(reader.openForReading(dir / "log"));
  EXPECT_EQ(reader.readLine(), "one");
  EXPECT_FALSE(reader.close());
}

}  // namespace
}  // namespace tallyrep

namespace tallyrep {
namespace {

TEST(LineReader, ReadsLinesLongerThanAnyLogLineWhole) {
  // A work file's record holds a log's key and count, each of up to 4 MiB.
  const std::string longest(9 * 1024 * 1024, 'x');
  const std::string bytes = "first\r\n" + longest + "\r\nafter\r\n";
  LineReader reader;
  reader.openInMemory(bytes);
  EXPECT_EQ(readAll(reader), (Lines{"first", longest, "after"}));
  EXPECT_FALSE(reader.close());
}

}  // namespace
}  // namespace tallyrep
