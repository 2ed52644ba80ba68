// The writing channel: a file (or, for tests and fuzz targets, a string in memory) written piece
// by piece. writeLine and endLine end a line with CR LF, whatever the platform: the report and
// the transfer records are text. writeText writes its bytes as they are, and so also writes the
// sorted run files, which are binary (run/sorted_runs.h). Output is buffered: every file the
// program writes is its own while open, so nobody can tell. A failed write is remembered, later
// pieces are dropped, and close() reports it: a writer must be closed, and its outcome taken.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tallyrep {

/// The writing channel: a file written piece by piece through a buffer, lines ended by CR LF.
class LineWriter {
 public:
  LineWriter() = default;
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // A writer left open on a file has not reported its failures: only an exception may leave
  // one so.
  ~LineWriter() {
    assert(!open_ || memory_ != nullptr || std::uncaught_exceptions() > 0);
    discard();
  }

  // Creates the file or empties it. On failure the writer stays closed and writes are dropped.
  [[nodiscard]] platform::Outcome openForWriting(std::string_view name);
  // Appends everything written to `memory` instead of a file, which must outlive the writer.
  void openInMemory(std::string& memory);

  void writeText(std::string_view text) {
    // Most pieces fit the buffer of a healthy file: copy them there and return.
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
  // bytes on the disk first. Fails with the first failure since the open: of a write, the sync
  // or the close. Nothing to report when the writer was not open.
  [[nodiscard]] platform::Outcome close(bool toDisk = false);

 private:
  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
  void writeTextSlowly(std::string_view text);
  void flush();
  void fail(platform::Outcome failure);
  // Closes without a word: for a writer given up on.
  void discard();

  bool open_ = false;
  bool buffering_ = false;  // open on a file, and nothing has failed
  platform::OutputFile file_;
  std::string* memory_ = nullptr;  // the text written to when open in memory
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  platform::Outcome error_;
};

}  // namespace tallyrep
