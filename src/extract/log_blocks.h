// A log read front to back in blocks that end at line ends, so that each block can be looked
// at on its own, by any thread: no line is split between two blocks, and a CR LF pair never
// is either (common/line_ends.h). Only the last block of a log may end inside a line, its last.
//
// A line longer than MAX_LINE_LENGTH (damage: a crash, a binary file under a log's name) is
// cut: its first MAX_LINE_LENGTH bytes are the line, the rest of it up to its line end is
// skipped, and the block says so. Memory stays bounded whatever a log holds.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_system.h"

namespace tallyrep {

/// Bytes of a log, in memory that is kept from one block to the next and never cleared.
class LogBlock {
 public:
  std::string_view bytes() const { return std::string_view(data_.get(), size_); }
  std::size_t size() const { return size_; }
  char* data() { return data_.get(); }
  // Room for `capacity` bytes; the bytes held stay.
  void reserve(std::size_t capacity);
  void resize(std::size_t size) { size_ = size; }  // within the capacity
  void clear() { size_ = 0; }
  void append(const char* bytes, std::size_t count);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Reads a log front to back in blocks of whole lines.
class LogBlockReader {
 public:
  // About this many bytes make a block; a block holds one line longer than that whole. Small
  // enough that the bytes the system copies in are still in the processor's cache when the
  // block is searched (measured against 1 MiB: 4% of the time of the mixed board; 128 KiB was
  // 4% slower again, for the work each block costs).
  static constexpr std::size_t BLOCK_SIZE = 256 * 1024;
  // No mailer writes a line of even a few kilobytes.
  static constexpr std::size_t MAX_LINE_LENGTH = 4 * 1024 * 1024;

  explicit LogBlockReader(std::size_t blockSize = BLOCK_SIZE, std::size_t maxLineLength = MAX_LINE_LENGTH)
      : blockSize_(blockSize), maxLineLength_(maxLineLength) {}
  LogBlockReader(const LogBlockReader&) = delete;
  LogBlockReader& operator=(const LogBlockReader&) = delete;
  // A reader left open has not reported its failures: only an exception may leave one so.
  ~LogBlockReader() { assert(!file_.isOpen() || std::uncaught_exceptions() > 0); }

  // Opens the log (a regular file). The log is read as long as it was when opened.
  [[nodiscard]] platform::Outcome open(std::string_view path);
  // Replaces `block` with the next whole lines of the log; false when there are none left or
  // reading failed (close() then says why, and what was read of the line it failed in is not
  // handed out).
  bool next(LogBlock& block);
  // Whether the block last given began with a line that was cut, and where that line starts
  // in the log.
  bool cutLongLine() const { return cutLongLine_; }
  std::uint64_t blockOffset() const { return blockOffset_; }
  // Closes; fails when a read since the open failed.
  [[nodiscard]] platform::Outcome close();

 private:
  void reset();
  bool readMore(LogBlock& block);
  bool cutLine(LogBlock& block);
  void endAtMark(LogBlock& block, std::size_t from);

  std::size_t blockSize_;
  std::size_t maxLineLength_;
  platform::InputFile file_;
  bool ended_ = false;
  LogBlock carried_;  // the start of a line that the last block left for the next
  bool dropLineFeed_ = false;  // a skipped line ended with a CR just before the bytes to come
  std::uint64_t fileOffset_ = 0;  // bytes read from the log
  std::uint64_t blockOffset_ = 0;
  bool cutLongLine_ = false;
  std::optional<platform::SystemError> failure_;
};

// Sets `line` to the number of the line of the log at `path` that starts at `offset` (1 for
// the first). A log cut shorter than `offset` since it was scanned gives the number of the line
// after its last. Reading fails as LogBlockReader's does; `line` is then the count so far.
[[nodiscard]] platform::Outcome lineNumberAt(std::string_view path, std::uint64_t offset, std::uint64_t& line);

// The same, of the bytes that `read` gives as platform::InputFile::read does (0 at their end,
// -1 after a failure, said in its error), so that the count can be tested without a file.
using ReadBytes = std::function<long(char* buffer, std::size_t size, platform::SystemError& error)>;
[[nodiscard]] platform::Outcome lineNumberAt(const ReadBytes& read, std::uint64_t offset, std::uint64_t& line);

}  // namespace tallyrep
