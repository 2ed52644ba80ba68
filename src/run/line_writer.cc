/*
 * Does what the header's inline copy cannot: opening, pieces that do not fit, and closing. While
 * buffering_ is set, pieces that fit go into buffer_; others reach writeTextSlowly, which appends,
 * flushes or drops them. The first failure waits in error_ for close().
 */
#include "run/line_writer.h"

#include <utility>

namespace tallyrep {

platform::Outcome LineWriter::openForWriting(std::string_view name) {
  assert(!open_);
  error_.reset();
  if (auto failure = file_.open(name)) return failure;
  if (!buffer_) buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
  used_ = 0;
  open_ = true;
  buffering_ = true;
  return std::nullopt;
}

void LineWriter::openInMemory(std::string& memory) {
  assert(!open_);
  error_.reset();
  memory_ = &memory;
  open_ = true;
}

void LineWriter::fail(platform::Outcome failure) {
  if (!failure) return;
  if (!error_) error_ = std::move(failure);
  // Sends later pieces to writeTextSlowly, where error_ drops them.
  buffering_ = false;
}

void LineWriter::writeTextSlowly(std::string_view text) {
  if (!open_ || error_ || text.empty()) return;
  if (memory_ != nullptr) {
    memory_->append(text);
    return;
  }
  // Earlier bytes go out first to keep the order: with 65,530 used, a 10-byte piece flushes those
  // and leaves used_ at 10.
  flush();
  if (text.size() >= BUFFER_SIZE) {
    if (!error_) fail(file_.write(text.data(), text.size()));
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

void LineWriter::flush() {
  if (used_ > 0 && !error_) fail(file_.write(buffer_.get(), used_));
  used_ = 0;
}

platform::Outcome LineWriter::close(bool toDisk) {
  if (!open_) return std::nullopt;
  open_ = false;
  buffering_ = false;
  if (memory_ != nullptr) {
    memory_ = nullptr;
    return std::nullopt;
  }
  flush();
  if (toDisk && !error_) fail(file_.sync());
  // Closed even after a failed write; fail() then keeps the earlier failure.
  fail(file_.close());
  return std::exchange(error_, std::nullopt);
}

void LineWriter::discard() {
  open_ = false;
  buffering_ = false;
  memory_ = nullptr;
  used_ = 0;
  (void)file_.close();  // given up on: nothing it could report would change what happens next
  error_.reset();
}

}  // namespace tallyrep
