// The transfer record: one line of the raw and the sorted work files, one per file received or
// sent. The session key fills columns 1-24, the direction word columns 25-30 and the byte
// count runs from column 31 to the end of the line. Sorting whole lines therefore groups the
// records by node address, then month number, then day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/line_writer.h"

namespace tallyrep {

// Columns of the session key. A node address of up to 17 characters keeps a key within them.
inline constexpr std::size_t KEY_WIDTH = 24;
inline constexpr std::string_view RECV_WORD = " Recv ";
inline constexpr std::string_view SENT_WORD = " Sent ";

// Whether a file was received from the node or sent to it.
enum class Direction : std::uint8_t { Received, Sent };

// The record's word for `direction`. (" Recv " sorts before " Sent ", as Received before Sent.)
constexpr std::string_view directionWord(Direction direction) {
  return direction == Direction::Sent ? SENT_WORD : RECV_WORD;
}
// The key of a transfer met before any session line of its log: node "Unknown", month "n/a",
// day " ..".
inline constexpr std::string_view FALLBACK_KEY = "Unknown n/a ..";

// Writes one record: the key, spaces up to column KEY_WIDTH, the direction word, the count text
// and the line end. A key of KEY_WIDTH characters or more is written whole with no fill, which
// moves the direction word and the count to the right. Callers pass FALLBACK_KEY and "0"
// instead of empty texts.
void writeTransferRecord(LineWriter& records, std::string_view key, Direction direction, std::string_view countText);

// Where the log scan passes put each file received or sent: its session key (never empty),
// its direction, its byte count text (never empty) and that
// text's count, leadingInteger(countText), read once by the pass.
class TransferSink {
 public:
  virtual void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                           std::int64_t count) = 0;
  // False once the sink can take no more; the passes then stop reading.
  virtual bool accepting() const { return true; }

 protected:
  ~TransferSink() = default;
};

// Writes each transfer as one record line.
class TransferRecordWriter final : public TransferSink {
 public:
  explicit TransferRecordWriter(LineWriter& records) : records_(records) {}
  void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                   std::int64_t /*count*/) override {
    writeTransferRecord(records_, key, direction, countText);
  }

 private:
  LineWriter& records_;
};

}  // namespace tallyrep
