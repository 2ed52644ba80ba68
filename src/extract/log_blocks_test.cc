// The edges of the long-line reader: where a cut line's CR LF is split between two reads, and
// the count of the warning's line number in a log that is shorter than it was.
#include "extract/log_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

// Bytes handed `chunk` at a time, as a file is read, and then 0 for their end. Asked again and
// again past the end, they fail, so that a count that never stops at 0 ends all the same.
class ChunkedBytes {
 public:
  ChunkedBytes(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}

  long read(char* buffer, std::size_t size, platform::SystemError& error) {
    if (at_ == bytes_.size()) {
      if (++readsAtEnd_ > 3) {
        error = platform::SystemError{1, "read on and on past the end"};
        return -1;
      }
      return 0;
    }
    const std::size_t got = std::min({size, chunk_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, got);
    at_ += got;
    return static_cast<long>(got);
  }
  int readsAtEnd() const { return readsAtEnd_; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
  int readsAtEnd_ = 0;
};

// The blocks of the log at `path`, joined.
std::string readBlocks(const std::string& path, std::size_t blockSize, std::size_t maxLineLength) {
  LogBlockReader reader(blockSize, maxLineLength);
  EXPECT_FALSE(reader.open(path));
  std::string joined;
  LogBlock block;
  while (reader.next(block)) joined.append(block.bytes());
  EXPECT_FALSE(reader.close());
  return joined;
}

TEST(LogBlocks, TheLineFeedOfACutLinesCrLfIsDroppedInWhicheverReadItComes) {
  // A line cut short keeps its first bytes and ends with an LF of its own; the CR LF that ended
  // it goes. Reads of every size put that CR at the end of one read and its LF at the start of
  // the next, after the line's first bytes or after more of the rest of it.
  testing::TempDir dir;
  for (std::size_t maxLineLength = 1; maxLineLength <= 6; ++maxLineLength) {
    for (std::size_t length = maxLineLength + 1; length <= maxLineLength + 8; ++length) {
      const std::string log = std::string(length, 'x') + "\r\nb\r\n";
      dir.write("log", log);
      for (std::size_t blockSize = 1; blockSize <= 12; ++blockSize) {
        EXPECT_EQ(readBlocks(dir / "log", blockSize, maxLineLength), std::string(maxLineLength, 'x') + "\nb\r\n")
            << "a line of " << length << " cut at " << maxLineLength << ", blocks of " << blockSize;
      }
    }
  }
}

TEST(LogBlocks, LineNumberAtCountsCrLfAndCrLfSplitBetweenReads) {
  struct Case {
    std::string_view bytes;
    std::uint64_t offset;
    std::uint64_t line;
  };
  const Case cases[] = {
      {"abc", 0, 1},
      {"a\r\nb\r\nc", 6, 3},
      {"a\nb\nc", 4, 3},
      {"a\rb\rc", 4, 3},
      {"a\r\rb", 3, 3},       // a CR after a CR ends a line of its own
      {"a\n\r\nb", 4, 3},     // as does a CR LF after an LF
      {"a\r\n\nb", 4, 3},     // and an LF after a CR LF
      {"a\x1A" "b\nc", 4, 2},  // a 0x1A ends no line
  };
  // Every read size, so that every CR LF is split between two reads once.
  for (const Case& c : cases) {
    for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
      ChunkedBytes bytes(c.bytes, chunk);
      std::uint64_t line = 0;
      const platform::Outcome failure = lineNumberAt(
          [&bytes](char* buffer, std::size_t size, platform::SystemError& error) { return bytes.read(buffer, size, error); },
          c.offset, line);
      EXPECT_EQ(line, c.line) << ::testing::PrintToString(c.bytes) << " read " << chunk << " at a time";
      EXPECT_FALSE(failure) << failure->reason;
    }
  }
}

TEST(LogBlocks, LineNumberAtALogCutShorterSinceTheScanEndsTheCountAtItsEnd) {
  // The long line was found at offset 100 of a log since cut to three lines: the count stops
  // at the log's end, the first time a read gives nothing.
  ChunkedBytes bytes("a\r\nb\r\nc", 4);
  std::uint64_t line = 0;
  const platform::Outcome failure = lineNumberAt(
      [&bytes](char* buffer, std::size_t size, platform::SystemError& error) { return bytes.read(buffer, size, error); },
      100, line);
  EXPECT_FALSE(failure) << failure->reason;
  EXPECT_EQ(bytes.readsAtEnd(), 1);
  EXPECT_EQ(line, 3u);
}

}  // namespace
}  // namespace tallyrep
