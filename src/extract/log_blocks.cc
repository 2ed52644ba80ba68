#include "extract/log_blocks.h"

#include <algorithm>
#include <cerrno>

#include "common/line_ends.h"

namespace tallyrep {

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

bool LogBlockReader::readMore(std::string& block) {
  const std::size_t had = block.size();
  block.resize(std::max(blockSize_, had + std::max<std::size_t>(blockSize_ / 2, 1)));
  platform::SystemError error;
  const long got = file_.read(block.data() + had, block.size() - had, error);
  if (got < 0) failure_ = error;
  block.resize(had + static_cast<std::size_t>(std::max(got, 0L)));
  if (got <= 0) ended_ = true;
  return got > 0;
}

bool LogBlockReader::next(std::string& block) {
  block.swap(carried_);
  carried_.clear();
  if (ended_) return false;
  std::size_t searched = 0;  // bytes of the block known to hold no place to cut
  while (readMore(block) || (!failure_ && !block.empty())) {
    if (ended_) return true;  // the last lines of the log
    const char* const begin = block.data();
    const char* const end = begin + block.size();
    if (const char* cut = lineends::cutAfterLastLineEnd(begin + searched, end)) {
      carried_.assign(cut, end);
      block.resize(static_cast<std::size_t>(cut - begin));
      return true;
    }
    // The block is one line so far (and perhaps the CR that ends it).
    searched = block.size() - 1;  // (a CR at the end is whole once the next byte is known)
    if (block.size() - (block.back() == lineends::CR) > MAX_LINE_LENGTH) {
      ended_ = true;
      if (const auto mark = block.find(lineends::END_OF_FILE_MARK); mark <= MAX_LINE_LENGTH) {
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
