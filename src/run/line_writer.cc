#include "run/line_writer.h"

namespace tallyrep {

bool LineWriter::openForWriting(std::string_view name) {
  close();
  error_.reset();
  if (auto failure = file_.open(name)) {
    error_ = std::move(failure);
    return false;
  }
  buffer_.clear();
  buffer_.reserve(BUFFER_SIZE);
  open_ = true;
  return true;
}

void LineWriter::openInMemory(std::string& sink) {
  close();
  error_.reset();
  sink_ = &sink;
  open_ = true;
}

void LineWriter::writeText(std::string_view text) {
  if (!open_ || error_) return;
  if (sink_ != nullptr) {
    sink_->append(text);
    return;
  }
  if (buffer_.size() + text.size() > BUFFER_SIZE) {
    flush();
    if (text.size() >= BUFFER_SIZE) {
      if (!error_) error_ = file_.write(text.data(), text.size());
      return;
    }
  }
  buffer_.append(text);
}

void LineWriter::endLine() { writeText("\r\n"); }

void LineWriter::flush() {
  if (!buffer_.empty() && !error_) error_ = file_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

bool LineWriter::close(bool toDisk) {
  if (!open_) return !error_;
  open_ = false;
  if (sink_ != nullptr) {
    sink_ = nullptr;
    return true;
  }
  flush();
  if (toDisk && !error_) error_ = file_.sync();
  auto closed = file_.close();
  if (!error_) error_ = std::move(closed);
  return !error_;
}

}  // namespace tallyrep
