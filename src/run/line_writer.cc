#include "run/line_writer.h"

namespace tallyrep {

bool LineWriter::openForWriting(std::string_view name) {
  close();
  error_.reset();
  if (auto failure = file_.open(name)) {
    error_ = std::move(failure);
    return false;
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
  used_ = 0;
  open_ = true;
  buffering_ = true;
  return true;
}

void LineWriter::openInMemory(std::string& sink) {
  close();
  error_.reset();
  sink_ = &sink;
  open_ = true;
}

void LineWriter::fail(std::optional<platform::SystemError> failure) {
  if (!failure) return;
  if (!error_) error_ = std::move(failure);
  buffering_ = false;
}

void LineWriter::writeTextSlowly(std::string_view text) {
  if (!open_ || error_ || text.empty()) return;
  if (sink_ != nullptr) {
    sink_->append(text);
    return;
  }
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

bool LineWriter::close(bool toDisk) {
  if (!open_) return !error_;
  open_ = false;
  buffering_ = false;
  if (sink_ != nullptr) {
    sink_ = nullptr;
    return true;
  }
  flush();
  if (toDisk && !error_) fail(file_.sync());
  fail(file_.close());
  return !error_;
}

}  // namespace tallyrep
