#include "extract/log_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  close();
  if (auto failure = file_.open(path)) {
    failure_ = failure;
    ended_ = true;
    return failure;
  }
  return std::nullopt;
}

void LogBlockReader::close() {
  file_.close();
  ended_ = false;
  carried_.clear();
  failure_.reset();
}

bool LogBlockReader::readMore(LogBlock& block) {
  const std::size_t had = block.size();
  const std::size_t room = std::max(blockSize_, had + std::max<std::size_t>(blockSize_ / 2, 1));
  block.reserve(room);
  platform::SystemError error;
  const long got = file_.read(block.data() + had, room - had, error);
  if (got < 0) failure_ = error;
  block.resize(had + static_cast<std::size_t>(std::max(got, 0L)));
  if (got <= 0) ended_ = true;
  return got > 0;
}

bool LogBlockReader::next(LogBlock& block) {
  block.clear();
  block.append(carried_.data(), carried_.size());
  carried_.clear();
  if (ended_) return false;
  std::size_t searched = 0;  // bytes of the block known to hold no place to cut
  while (readMore(block) || (!failure_ && block.size() != 0)) {
    if (ended_) return true;  // the last lines of the log
    const std::string_view bytes = block.bytes();
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    if (const char* cut = lineends::cutAfterLastLineEnd(begin + searched, end)) {
      carried_.append(cut, static_cast<std::size_t>(end - cut));
      block.resize(static_cast<std::size_t>(cut - begin));
      return true;
    }
    // The block is one line so far (and perhaps the CR that ends it).
    searched = bytes.size() - 1;  // (a CR at the end is whole once the next byte is known)
    if (bytes.size() - (bytes.back() == lineends::CR) > MAX_LINE_LENGTH) {
      ended_ = true;
      if (const auto mark = bytes.find(lineends::END_OF_FILE_MARK); mark <= MAX_LINE_LENGTH) {
        block.resize(mark + 1);  // the log ends there anyway
        return true;
      }
      failure_ = platform::SystemError{EFBIG, "a line is longer than 4 MiB"};
      break;
    }
  }
  block.clear();
  return false;
}

}  // namespace tallyrep
