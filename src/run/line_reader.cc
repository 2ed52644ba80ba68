#include "run/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallyrep {

LineReader::LineReader(std::size_t blockSize)
    : blockSize_(std::max<std::size_t>(blockSize, 1)), block_(new char[blockSize_]) {}

bool LineReader::openForReading(std::string_view name) {
  close();
  error_.reset();
  if (auto failure = file_.open(name)) {
    error_ = std::move(failure);
    return false;
  }
  open_ = true;
  return true;
}

void LineReader::openInMemory(std::string_view bytes) {
  close();
  error_.reset();
  memory_ = bytes;
  inMemory_ = true;
  open_ = true;
}

void LineReader::openRange(const platform::InputFile& file, std::uint64_t from, std::uint64_t to) {
  close();
  error_.reset();
  range_ = &file;
  rangeNext_ = from;
  rangeEnd_ = to;
  open_ = true;
}

void LineReader::close() {
  file_.close();
  range_ = nullptr;
  endMark_ = false;
  open_ = false;
  inMemory_ = false;
  memory_ = {};
  exhausted_ = false;
  skipLineFeed_ = false;
  next_ = end_ = 0;
  spill_.clear();
}

bool LineReader::fill() {
  while (next_ == end_) {
    if (!open_ || exhausted_) return false;
    std::size_t got;
    if (inMemory_) {
      got = std::min(blockSize_, memory_.size());
      std::memcpy(block_.get(), memory_.data(), got);
      memory_.remove_prefix(got);
    } else {
      platform::SystemError failure;
      long count;
      if (range_ != nullptr) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, rangeEnd_ - rangeNext_));
        count = wanted == 0 ? 0 : range_->readAt(rangeNext_, block_.get(), wanted, failure);
        if (count > 0) rangeNext_ += static_cast<std::uint64_t>(count);
      } else {
        count = file_.read(block_.get(), blockSize_, failure);
      }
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
      if (block_[0] == LF) next_ = 1;
    }
  }
  return true;
}

bool LineReader::atEndSlowly() {
  if (!open_ || exhausted_) return true;
  if (next_ == end_ && !fill()) return true;
  if (block_[next_] == END_OF_FILE_MARK) {
    exhausted_ = true;
    endMark_ = true;
    return true;
  }
  return false;
}

std::string_view LineReader::refuseLongLine() {
  error_ = platform::SystemError{EFBIG, "a line is longer than 4 MiB"};
  exhausted_ = true;
  next_ = end_ = 0;  // nothing more is read
  spill_.clear();
  spill_.shrink_to_fit();
  return {};
}

std::string_view LineReader::readLineSlowly() {
  if (atEnd()) return {};
  bool spilled = false;
  spill_.clear();
  for (;;) {
    if (next_ == end_ && !fill()) {
      // The file ended inside the line. After a read failure the partial line is not trusted.
      if (error_ || !spilled) return {};
      return spill_;
    }
    const char* begin = block_.get() + next_;
    const char* stop = block_.get() + end_;
    const char* lineEnd = findLineEnd(begin, stop);
    if (spill_.size() + static_cast<std::size_t>(lineEnd - begin) > MAX_LINE_LENGTH) return refuseLongLine();
    if (lineEnd == stop) {
      spill_.append(begin, stop);
      spilled = true;
      next_ = end_;
      continue;
    }
    std::string_view piece(begin, static_cast<std::size_t>(lineEnd - begin));
    next_ = static_cast<std::size_t>(lineEnd - block_.get());
    if (*lineEnd == END_OF_FILE_MARK) {
      exhausted_ = true;  // the mark and whatever follows it are never read
      endMark_ = true;
    } else {
      ++next_;
      if (*lineEnd == CR) {
        if (next_ < end_) {
          if (block_[next_] == LF) ++next_;
        } else {
          skipLineFeed_ = true;
        }
      }
    }
    if (!spilled) return piece;
    spill_.append(piece);
    return spill_;
  }
}

}  // namespace tallyrep
