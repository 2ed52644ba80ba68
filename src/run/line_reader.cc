/*
 * Hands out the lines of a file or of a text in memory from one fixed buffer. The inline calls in
 * the header serve lines that lie whole in the buffer; the slow paths here take over at its edge,
 * at a 0x1A and at the end. Both sources pass through fill(), which overwrites the buffer, so a
 * line cut by its edge is first saved in joinedLine_. A read failure looks like the end of the
 * text until close() returns it.
 */
#include "run/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tallyrep {

// At least one byte, since a zero-sized read would look like the end of the source.
LineReader::LineReader(std::size_t bufferSize)
    : bufferSize_(std::max<std::size_t>(bufferSize, 1)), buffer_(new char[bufferSize_]) {}

platform::Outcome LineReader::openForReading(std::string_view name) {
  assert(!open_);
  error_.reset();
  if (auto failure = file_.open(name)) return failure;
  open_ = true;
  return std::nullopt;
}

void LineReader::openInMemory(std::string_view bytes) {
  assert(!open_);
  error_.reset();
  memory_ = bytes;
  inMemory_ = true;
  open_ = true;
}

// Clears all reading state, so the reader can be opened again on either source.
platform::Outcome LineReader::close() {
  file_.close();
  open_ = false;
  inMemory_ = false;
  memory_ = {};
  exhausted_ = false;
  skipLineFeed_ = false;
  next_ = end_ = 0;
  joinedLine_.clear();
  return std::exchange(error_, std::nullopt);
}

bool LineReader::fill() {
  // Loops because a read may bring just the LF of a split CR LF. With a one-byte buffer, "\r\nb"
  // takes a further read after the LF is skipped.
  while (next_ == end_) {
    if (!open_ || exhausted_) return false;
    std::size_t got;
    if (inMemory_) {
      got = std::min(bufferSize_, memory_.size());
      // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
      if (got != 0) std::memcpy(buffer_.get(), memory_.data(), got);
      memory_.remove_prefix(got);
    } else {
      platform::SystemError failure;
      const long count = file_.read(buffer_.get(), bufferSize_, failure);
      if (count < 0) {
        error_ = std::move(failure);
        exhausted_ = true;
        next_ = end_ = 0;
        return false;
      }
      got = static_cast<std::size_t>(count);
    }
    next_ = 0;
    end_ = got;
    if (got == 0) {
      exhausted_ = true;
      return false;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (buffer_[0] == lineends::LF) next_ = 1;
    }
  }
  return true;
}

bool LineReader::atEndSlowly() {
  if (!open_ || exhausted_) return true;
  if (next_ == end_ && !fill()) return true;
  if (buffer_[next_] == lineends::END_OF_FILE_MARK) {
    // next_ stays on the mark, so the inline test in atEnd() keeps coming here and gets true.
    exhausted_ = true;
    return true;
  }
  return false;
}

std::string_view LineReader::readLineSlowly() {
  if (atEnd()) return {};
  bool joined = false;
  joinedLine_.clear();
  for (;;) {
    if (next_ == end_ && !fill()) {
      // The file ended inside the line. After a read failure the partial line is not trusted.
      if (error_ || !joined) return {};
      return joinedLine_;
    }
    const char* begin = buffer_.get() + next_;
    const char* stop = buffer_.get() + end_;
    const char* lineEnd = lineends::findLineEnd(begin, stop);
    if (lineEnd == stop) {
      // Copied before the next fill() overwrites it. With a 4-byte buffer, "abcdef\n" saves
      // "abcd", then adds "ef".
      joinedLine_.append(begin, stop);
      joined = true;
      next_ = end_;
      continue;
    }
    std::string_view piece(begin, static_cast<std::size_t>(lineEnd - begin));
    next_ = static_cast<std::size_t>(lineEnd - buffer_.get());
    if (*lineEnd == lineends::END_OF_FILE_MARK) {
      exhausted_ = true;  // the mark and whatever follows it are never read
    } else {
      ++next_;
      if (*lineEnd == lineends::CR) {
        if (next_ < end_) {
          if (buffer_[next_] == lineends::LF) ++next_;
        } else {
          // The LF may be in the next block, but reading it now would overwrite the bytes that
          // piece points to, so fill() drops it later.
          skipLineFeed_ = true;
        }
      }
    }
    if (!joined) return piece;
    joinedLine_.append(piece);
    return joinedLine_;
  }
}

}  // namespace tallyrep
