// The reading text channel: a file (or, for tests, a text in memory) read line by line.
//
// A line ends at CR, at LF, or at CR LF taken together (also when the CR ends one block and
// the LF begins the next), so logs written on either platform read the same. The byte 0x1A
// ends the file: nothing from it onwards is read. Any other byte, NUL included, is an ordinary
// byte of a line. A line longer than MAX_LINE_LENGTH is not cut or skipped silently: the reader
// stops there with a failure, so that memory stays bounded whatever a file holds.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/byte_scan.h"
#include "platform/file_system.h"

namespace tallyrep {

class LineReader {
 public:
  static constexpr std::size_t DEFAULT_BLOCK_SIZE = 256 * 1024;
  // No mailer writes a line of even a few kilobytes; a longer run of bytes without a line end
  // is damage (a crash, a binary file under a log's name).
  static constexpr std::size_t MAX_LINE_LENGTH = 4 * 1024 * 1024;

  explicit LineReader(std::size_t blockSize = DEFAULT_BLOCK_SIZE);

  // Opens a regular file. On failure the reader stays closed, atEnd() is true and error() says
  // why. Any file open before is closed first.
  bool openForReading(std::string_view name);
  // Reads `bytes` instead of a file, through the same blocks; the text must outlive the reader.
  void openInMemory(std::string_view bytes);
  // Reads the bytes from `from` up to `to` of a file opened elsewhere (which must stay open),
  // as if they were a file of their own. Several readers may read parts of one file at once.
  void openRange(const platform::InputFile& file, std::uint64_t from, std::uint64_t to);

  // True when nothing more can be read: not open, no byte left, 0x1A next, or a read failed.
  bool atEnd() {
    // (Whatever ends the reading early leaves no unread byte in the block, or the 0x1A.)
    if (next_ < end_ && block_[next_] != END_OF_FILE_MARK) return false;
    return atEndSlowly();
  }
  // The next line without its line end; empty when atEnd(). The view is valid until the next
  // call on this reader.
  std::string_view readLine() {
    // The usual case: the line and the byte after its end are both in the block.
    if (next_ < end_) {
      const char* begin = block_.get() + next_;
      const char* stop = block_.get() + end_;
      const char* lineEnd = findLineEnd(begin, stop);
      if (lineEnd + 1 < stop && *lineEnd != END_OF_FILE_MARK) {
        next_ = static_cast<std::size_t>(lineEnd - block_.get()) + 1;
        if (*lineEnd == CR && lineEnd[1] == LF) ++next_;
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
  static constexpr char CR = '\r';
  static constexpr char LF = '\n';
  static constexpr char END_OF_FILE_MARK = 0x1A;

  // The first CR, LF or 0x1A in [p, stop), or stop; sixteen bytes at a time.
  static const char* findLineEnd(const char* p, const char* stop) {
    using namespace bytescan;
    for (; stop - p >= static_cast<std::ptrdiff_t>(WIDTH); p += WIDTH) {
      const Lanes bytes = load(p);
      const Lanes ends = equal(bytes, CR) | equal(bytes, LF) | equal(bytes, END_OF_FILE_MARK);
      if (anySet(ends)) return p + firstSet(ends);
    }
    for (; p < stop; ++p) {
      if (*p == CR || *p == LF || *p == END_OF_FILE_MARK) return p;
    }
    return stop;
  }

  bool atEndSlowly();
  std::string_view refuseLongLine();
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
  const platform::InputFile* range_ = nullptr;  // the source when opened on a range, and the range
  std::uint64_t rangeNext_ = 0;
  std::uint64_t rangeEnd_ = 0;
  bool endMark_ = false;
  std::string_view memory_;  // the source when opened in memory
  bool inMemory_ = false;
  std::optional<platform::SystemError> error_;
};

}  // namespace tallyrep
