// The writing text channel: a file (or, for tests, a string) written item by item. Every line
// ends with CR LF, whatever the platform. Output is buffered: every file the program writes is
// its own while open, so nobody can tell. A failed write is remembered, later items are
// dropped, and close() reports it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace tallyrep {

class LineWriter {
 public:
  LineWriter() = default;
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { close(); }

  // Creates the file or empties it. On failure the writer stays closed, writes are dropped and
  // error() says why. Any file open before is closed first.
  bool openForWriting(std::string_view name);
  // Appends everything written to `sink` instead of a file; the sink must outlive the writer.
  void openInMemory(std::string& sink);

  void writeText(std::string_view text) {
    // Most items fit the buffer of a healthy file: copy them there and return.
    if (buffering_ && text.size() <= BUFFER_SIZE - used_) {
      if (text.empty()) return;  // (an empty view may hold no pointer at all)
      std::memcpy(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    writeTextSlowly(text);
  }
  void endLine() { writeText("\r\n"); }
  void writeLine(std::string_view text) {
    writeText(text);
    endLine();
  }

  // Writes out what is buffered and closes. With `toDisk` the system is also asked to put the
  // bytes on the disk first. True when every byte since the open reached the system.
  bool close(bool toDisk = false);
  bool isOpen() const { return open_; }

  // The first failure since the last open (of the open, a write, or the close), kept after close().
  const std::optional<platform::SystemError>& error() const { return error_; }
  // The same, and forgets it.
  std::optional<platform::SystemError> takeError() { return std::exchange(error_, std::nullopt); }

 private:
  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
  void writeTextSlowly(std::string_view text);
  void flush();
  void fail(std::optional<platform::SystemError> failure);

  bool open_ = false;
  bool buffering_ = false;  // open on a file, and nothing has failed
  platform::OutputFile file_;
  std::string* sink_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::optional<platform::SystemError> error_;
};

}  // namespace tallyrep
