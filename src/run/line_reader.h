// The reading text channel: a work file of the program's own (or, for tests, a text in memory)
// read line by line, by the line ends of common/line_ends.h (a CR LF split between two reads
// is one line end too). Any other byte, NUL included, is an ordinary byte of a line. Lines of
// any length are read whole: the program wrote them. (The logs, which anyone may have written,
// are read in blocks of whole lines: extract/log_blocks.h.)
#pragma once

#include <cassert>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/line_ends.h"
#include "platform/file_system.h"

namespace tallyrep {

/// The reading text channel: a file of the program's own, read line by line.
class LineReader {
 public:
  static constexpr std::size_t DEFAULT_BUFFER_SIZE = 256 * 1024;

  explicit LineReader(std::size_t bufferSize = DEFAULT_BUFFER_SIZE);
  // A reader left open on a file has not reported its failures: only an exception may leave
  // one so.
  ~LineReader() { assert(!open_ || inMemory_ || std::uncaught_exceptions() > 0); }

  // Opens a regular file. On failure the reader stays closed and atEnd() is true.
  [[nodiscard]] platform::Outcome openForReading(std::string_view name);
  // Reads `bytes` instead of a file, through the same buffers; the text must outlive the reader.
  void openInMemory(std::string_view bytes);

  // True when nothing more can be read: not open, no byte left, 0x1A next, or a read failed.
  bool atEnd() {
    // (Whatever ends the reading early leaves no unread byte in the buffer, or the 0x1A.)
    if (next_ < end_ && buffer_[next_] != lineends::END_OF_FILE_MARK) return false;
    return atEndSlowly();
  }
  // The next line without its line end; empty when atEnd(). The view is valid until the next
  // call on this reader.
  std::string_view readLine() {
    // The usual case: the line and the byte after its end are both in the buffer.
    if (next_ < end_) {
      const char* begin = buffer_.get() + next_;
      const char* stop = buffer_.get() + end_;
      const char* lineEnd = lineends::findLineEnd(begin, stop);
      if (lineEnd + 1 < stop && *lineEnd != lineends::END_OF_FILE_MARK) {
        next_ = static_cast<std::size_t>(lineends::afterLineEnd(lineEnd, stop) - buffer_.get());
        return std::string_view(begin, static_cast<std::size_t>(lineEnd - begin));
      }
    }
    return readLineSlowly();
  }

  // Closes; fails when a read since the open failed (the lines before it were read, and the
  // reading ended there). Nothing to report when the reader was not open.
  [[nodiscard]] platform::Outcome close();
  bool isOpen() const { return open_; }

 private:
  bool atEndSlowly();
  std::string_view readLineSlowly();
  bool fill();  // makes at least one unread byte available unless the source is exhausted

  std::size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;  // first unread byte of the buffer
  std::size_t end_ = 0;   // bytes in the buffer
  bool open_ = false;
  bool exhausted_ = false;  // end of the file, a 0x1A, or a read failure was met
  bool skipLineFeed_ = false;  // a CR ended the last buffer: an LF right after belongs to it
  std::string joinedLine_;  // a line that runs over the end of a buffer is put together here

  platform::InputFile file_;
  std::string_view memory_;  // the source when opened in memory
  bool inMemory_ = false;
  platform::Outcome error_;
};

}  // namespace tallyrep
