#include "extract/log_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/line_ends.h"

namespace tallyrep {

void LogBlock::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

void LogBlock::append(const char* bytes, std::size_t count) {
  reserve(size_ + count);
  if (count != 0) std::memcpy(data_.get() + size_, bytes, count);
  size_ += count;
}

platform::Outcome LogBlockReader::open(std::string_view path) {
  reset();
  // A log linked to /dev/null, or a pipe, is switched off: it reads as having no lines.
  if (auto failure = file_.open(path, platform::NotRegularFile::ReadAsEmpty)) {
    ended_ = true;
    return failure;
  }
  return std::nullopt;
}

platform::Outcome LogBlockReader::close() {
  platform::Outcome failure = std::move(failure_);
  reset();
  return failure;
}

void LogBlockReader::reset() {
  file_.close();
  ended_ = false;
  carried_.clear();
  dropLineFeed_ = false;
  fileOffset_ = blockOffset_ = 0;
  cutLongLine_ = false;
  failure_.reset();
}

bool LogBlockReader::readMore(LogBlock& block) {
  const std::size_t had = block.size();
  // No read is longer than a line may be: a line that a read holds whole is never too long,
  // so only a block's first line, which began before the read, needs to be looked at.
  const std::size_t wanted = std::min(std::max(blockSize_, had + std::max<std::size_t>(blockSize_ / 2, 1)) - had,
                                      maxLineLength_);
  block.reserve(had + wanted);
  platform::SystemError error;
  const long got = file_.read(block.data() + had, wanted, error);
  if (got < 0) failure_ = error;
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  fileOffset_ += static_cast<std::uint64_t>(got);
  std::size_t size = had + static_cast<std::size_t>(got);
  if (std::exchange(dropLineFeed_, false) && block.data()[had] == lineends::LF) {
    // The LF of a CR LF whose CR ended a line cut short.
    std::memmove(block.data() + had, block.data() + had + 1, --size - had);
    if (size == had) {
      block.resize(had);
      return readMore(block);
    }
  }
  block.resize(size);
  return true;
}

// A 0x1A ends the log: nothing after it is read. Looks for one in the block from `from` on.
void LogBlockReader::endAtMark(LogBlock& block, std::size_t from) {
  if (from >= block.size()) return;  // (an empty block may have no memory at all)
  const char* const data = block.data();
  if (const void* mark = std::memchr(data + from, lineends::END_OF_FILE_MARK, block.size() - from)) {
    block.resize(static_cast<std::size_t>(static_cast<const char*>(mark) - data) + 1);
    ended_ = true;
  }
}

bool LogBlockReader::next(LogBlock& block) {
  blockOffset_ = fileOffset_ - carried_.size();
  cutLongLine_ = false;
  block.clear();
  block.append(carried_.data(), carried_.size());
  carried_.clear();
  endAtMark(block, 0);  // (what a cut line left was read past, not looked at)
  if (ended_) return block.size() != 0;  // the lines after a cut one, where reading has ended
  // What a cut line left may hold whole lines, each from one read: they go first, so that a
  // line begun after them is the first of the next block.
  if (const char* const cut = lineends::cutAfterLastLineEnd(block.data(), block.data() + block.size())) {
    carried_.append(cut, static_cast<std::size_t>(block.data() + block.size() - cut));
    block.resize(static_cast<std::size_t>(cut - block.data()));
    return true;
  }
  std::size_t searched = 0;  // bytes of the block known to hold no CR or LF
  for (;;) {
    const std::size_t unmarked = block.size();  // the bytes before are known to hold no 0x1A
    if (!readMore(block) && (failure_ || block.size() == 0)) break;
    endAtMark(block, unmarked);
    const std::string_view bytes = block.bytes();
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    // The bytes before `searched` hold no line end: the first line may be too long.
    if (bytes.size() > maxLineLength_ &&
        static_cast<std::size_t>(lineends::findLineEnd(begin + searched, end) - begin) > maxLineLength_) {
      return cutLine(block);
    }
    if (ended_) return true;  // the last lines of the log
    if (const char* const cut = lineends::cutAfterLastLineEnd(begin + searched, end)) {
      carried_.append(cut, static_cast<std::size_t>(end - cut));
      block.resize(static_cast<std::size_t>(cut - begin));
      return true;
    }
    // The block is one line so far (and perhaps the CR that ends it).
    searched = bytes.size() - 1;  // (a CR at the end is whole once the next byte is known)
  }
  block.clear();
  return false;
}

// The block starts with a line longer than the longest a line may be: the line's first
// maxLineLength_ bytes stay, with a line end after them, and the rest of the line is read
// past. A 0x1A in that rest ends the log there, as it would for any reader.
bool LogBlockReader::cutLine(LogBlock& block) {
  cutLongLine_ = true;
  for (std::size_t from = maxLineLength_;;) {
    const char* const begin = block.data();
    const char* const end = begin + block.size();
    const char* const lineEnd = lineends::findLineEnd(begin + from, end);
    if (lineEnd != end) {
      const char* after = lineEnd + 1;
      if (*lineEnd == lineends::CR) {
        if (after < end) {
          after += *after == lineends::LF;
        } else {
          dropLineFeed_ = true;
        }
      }
      if (*lineEnd == lineends::END_OF_FILE_MARK) {
        ended_ = true;  // nothing after it is read
      } else {
        carried_.append(after, static_cast<std::size_t>(end - after));
      }
      const char ending = *lineEnd == lineends::END_OF_FILE_MARK ? lineends::END_OF_FILE_MARK : lineends::LF;
      block.resize(maxLineLength_);
      block.append(&ending, 1);
      return true;
    }
    // Still inside the line: what was read of it goes, and more is read in its place.
    block.resize(maxLineLength_);
    from = maxLineLength_;
    if (!readMore(block)) {
      if (failure_) {
        block.clear();
        return false;
      }
      return true;  // the log ended inside the line
    }
  }
}

platform::Outcome lineNumberAt(std::string_view path, std::uint64_t offset, std::uint64_t& line) {
  line = 1;
  platform::InputFile file;
  if (auto failure = file.open(path)) return failure;
  return lineNumberAt([&file](char* buffer, std::size_t size, platform::SystemError& error) {
    return file.read(buffer, size, error);
  }, offset, line);
}

platform::Outcome lineNumberAt(const ReadBytes& read, std::uint64_t offset, std::uint64_t& line) {
  // Every CR ends a line, and every LF that does not follow a CR.
  platform::Outcome failure;
  std::uint64_t lines = 0;
  char previous = 0;
  auto buffer = std::make_unique_for_overwrite<char[]>(LogBlockReader::BLOCK_SIZE);
  for (std::uint64_t at = 0; at < offset;) {
    platform::SystemError error;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(LogBlockReader::BLOCK_SIZE, offset - at));
    const long got = read(buffer.get(), wanted, error);
    if (got <= 0) {
      if (got < 0) failure = error;
      break;
    }
    const char* const begin = buffer.get();
    const char* const end = begin + got;
    for (const char* p = begin; (p = lineends::findLineEnd(p, end)) != end; ++p) {
      const char before = p == begin ? previous : p[-1];
      if (*p == lineends::CR || (*p == lineends::LF && before != lineends::CR)) ++lines;
    }
    previous = end[-1];
    at += static_cast<std::uint64_t>(got);
  }
  line = lines + 1;
  return failure;
}

}  // namespace tallyrep
