// The reading text channel: a work file of the program's own (or, for tests, a text in memory)
// read line by line, by the line ends of common/line_ends.h (a CR LF split between two blocks
// is one line end too). Any other byte, NUL included, is an ordinary byte of a line. Lines of
// any length are read whole: the program wrote them. (The logs, which anyone may have written,
// are read in blocks: extract/log_blocks.h.)
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/line_ends.h"
#include "platform/file_system.h"

namespace tallyrep {

class LineReader {
 public:
  static constexpr std::size_t DEFAULT_BLOCK_SIZE = 256 * 1024;

  explicit LineReader(std::size_t blockSize = DEFAULT_BLOCK_SIZE);

  // Opens a regular file. On failure the reader stays closed, atEnd() is true and error() says
  // why. Any file open before is closed first.
  bool openForReading(std::string_view name);
  // Reads `bytes` instead of a file, through the same blocks; the text must outlive the reader.
  void openInMemory(std::string_view bytes);

  // True when nothing more can be read: not open, no byte left, 0x1A next, or a read failed.
  bool atEnd() {
    // (Whatever ends the reading early leaves no unread byte in the block, or the 0x1A.)
    if (next_ < end_ && block_[next_] != lineends::END_OF_FILE_MARK) return false;
    return atEndSlowly();
  }
  // The next line without its line end; empty when atEnd(). The view is valid until the next
  // call on this reader.
  std::string_view readLine() {
    // The usual case: the line and the byte after its end are both in the block.
    if (next_ < end_) {
      const char* begin = block_.get() + next_;
      const char* stop = block_.get() + end_;
      const char* lineEnd = lineends::findLineEnd(begin, stop);
      if (lineEnd + 1 < stop && *lineEnd != lineends::END_OF_FILE_MARK) {
        next_ = static_cast<std::size_t>(lineends::afterLineEnd(lineEnd, stop) - block_.get());
        return std::string_view(begin, static_cast<std::size_t>(lineEnd - begin));
      }
    }
    return readLineSlowly();
  }

  void close();
  bool isOpen() const { return open_; }
  // Whether the reading ended at a 0x1A, before the end of the file.
  bool stoppedAtEndMark() const { return endMark_; }

  // The first failure since the last open (of the open itself or of a read), kept after close().
  const std::optional<platform::SystemError>& error() const { return error_; }
  // The same, and forgets it.
  std::optional<platform::SystemError> takeError() { return std::exchange(error_, std::nullopt); }

 private:
  bool atEndSlowly();
  std::string_view readLineSlowly();
  bool fill();  // makes at least one unread byte available unless the source is exhausted

  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  std::size_t next_ = 0;  // first unread byte of the block
  std::size_t end_ = 0;   // bytes in the block
  bool open_ = false;
  bool exhausted_ = false;  // end of the file, a 0x1A, or a read failure was met
  bool skipLineFeed_ = false;  // a CR ended the last block: an LF right after belongs to it
  std::string spill_;  // a line that runs over the end of a block is collected here

  platform::InputFile file_;
  bool endMark_ = false;
  std::string_view memory_;  // the source when opened in memory
  bool inMemory_ = false;
  std::optional<platform::SystemError> error_;
};

}  // namespace tallyrep
