// The transfer record: one line of the raw and the sorted work files, one per file received or
// sent. The session key fills columns 1-24, the direction word columns 25-30 and the byte
// count runs from column 31 to the end of the line. Sorting whole lines therefore groups the
// records by node address, then month number, then day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sums.h"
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

// Month names paired with the number texts a session key holds, 13 entries of three characters
// each; the last pairs "n/a" with " 00". The scan turns a log line's month name into its
// number for the key, and splitting a record turns a number 01 to 12 back into its name.
namespace months {
inline constexpr std::string_view NAMES = "JanFebMarAprMayJunJulAugSepOctNovDecn/a";
inline constexpr std::string_view NUMBERS = " 01 02 03 04 05 06 07 08 09 10 11 12 00";
inline constexpr std::size_t ENTRY_WIDTH = 3;
inline constexpr std::size_t ENTRY_COUNT = 13;

// Entry i (1-based) of either string.
constexpr std::string_view name(std::size_t i) { return NAMES.substr((i - 1) * ENTRY_WIDTH, ENTRY_WIDTH); }
constexpr std::string_view number(std::size_t i) { return NUMBERS.substr((i - 1) * ENTRY_WIDTH, ENTRY_WIDTH); }
}  // namespace months

// The key of a transfer met before any session line of its log: node "Unknown", month "n/a",
// day " ..".
inline constexpr std::string_view FALLBACK_KEY = "Unknown n/a ..";

// Writes one record: the key, spaces up to column KEY_WIDTH, the direction word, the count text
// and the line end. A key of KEY_WIDTH characters or more is written whole with no fill, which
// moves the direction word and the count to the right. Callers pass FALLBACK_KEY and "0"
// instead of empty texts.
void writeTransferRecord(LineWriter& records, std::string_view key, Direction direction, std::string_view countText);

/// What a transfer record says, as node aggregation reads it.
struct RecordFields {
  std::string address;  // the key's node address
  std::string date;     // the rest of the key, its month number replaced by the month's name
  std::int64_t byteCount = 0;
  bool sent = false;
  bool received = false;
  // The key the address and date were split from: the records of one session repeat their
  // key, and are split once.
  std::string key;
};

// Splits one record line into `fields` (whose strings are reused).
//
// The direction word " Recv " or " Sent " normally stands in columns 25 to 30, after a key
// padded to 24 columns, with the count text from column 31. A key longer than 24 characters
// pushes the word to the right: then the first direction word that starts after column 24
// ends the key and the count text follows it. Either way that one word is the record's
// direction. A line with no direction word from column 25 on is read by the fixed columns and
// counts as sent or received if the words appear anywhere in it.
//
// The key, trimmed of spaces, is split at its first space into the node address and the date
// text; a date text that begins with a month number " 01" to " 12" gets the month's name in
// its place ("03 07" after the space becomes "Mar 07"). A key without any space (only the day
// of a session with no address and no month) is taken whole as the address, with an empty
// date: its files then form a group of their own and reach the totals.
//
// The byte count is the leading number of the count text, rounded to an integer; 0 when there
// is none.
void splitRecord(std::string_view line, RecordFields& fields);

// The address and date of `fields` from a session key alone (a record's first KEY_WIDTH
// columns, or its whole key when that is longer), as splitRecord sets them.
void splitSessionKey(std::string_view key, RecordFields& fields);

/// Where the log scan puts each file received or sent: its session key (never empty), its
/// direction, its byte count text (never empty) and that text's count,
/// leadingInteger(countText), read once by the scan.
class TransferSink {
 public:
  virtual void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                           std::int64_t count) = 0;
  // Whether the sink needs no count texts and takes sums: files one after another under one key,
  // with plain whole counts none negative, then come summed each way, within the 64-bit range,
  // as the files one by one would sum (each file alone took a quarter of the mixed board).
  virtual bool takesSums() const { return false; }
  virtual void addSums(std::string_view /*key*/, const DirectionSums& /*received*/, const DirectionSums& /*sent*/) {}
  // False once the sink can take no more; the scan then stops reading.
  virtual bool accepting() const { return true; }

 protected:
  ~TransferSink() = default;
};

/// Writes each transfer as one record line.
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
