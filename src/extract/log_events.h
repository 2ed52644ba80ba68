// What the lines of a block of a log report, found without anything the lines before the
// block leave: the sessions and the files received and sent, in the order of the lines, and
// what the block tells of its log's end. The scan's workers find these for many blocks at once;
// the scan's fold (scan_fold.h) then takes them in log order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sums.h"

namespace tallyrep {

enum class LogKind { Server, Poll };

enum class EventKind : std::uint8_t { Session, Received, Sent, Sums };

/// A session or a transfer that a log line reports, or the sums of transfers.
struct LogEvent {
  EventKind kind;
  // A session: the entry of `months` whose name its line begins with (1 to 13), 0 for none.
  std::uint8_t month;
  // A transfer: whether `count` holds its count already (a plain whole number).
  bool wholeCount;
  // Its field, in the block's fields: a transfer's byte count text; a session's key when its
  // line names a month (the key then needs nothing from the lines before), or else its node
  // address. Sums: its entry of the block's sums, in fieldAt.
  std::uint32_t fieldAt;
  std::uint32_t fieldSize;
  std::int64_t count;
  // A session: its line (its first columns give the day and the stamp).
  std::string_view line;
};

/// The files of transfers that follow one another, summed each way (TransferSink::takesSums).
struct TransferSums {
  DirectionSums received;
  DirectionSums sent;
  std::int64_t bytes() const { return received.bytes + sent.bytes; }  // (within the range)
};

/// The events of one block, in the order of its lines, and what it tells of its log's end.
struct BlockEvents {
  std::vector<LogEvent> events;
  std::string fields;          // the events' fields, one after the other
  std::vector<TransferSums> sums;  // of the Sums events
  bool hasLine = false;        // whether the block holds a line (before a 0x1A)
  std::string_view lastStamp;  // the stamp of its last line
  bool endMark = false;        // a 0x1A ended the log within the block

  const TransferSums& sumsOf(const LogEvent& event) const { return sums[event.fieldAt]; }
  std::string_view field(const LogEvent& event) const {
    return std::string_view(fields).substr(event.fieldAt, event.fieldSize);
  }
};

// The events of `block`, whole lines of a log of `kind` as LogBlockReader gives them (a 0x1A
// only as the last byte), in `found` (whose storage is reused). The views point into `block`.
// With `summing`, what a sink that takes sums may get summed comes as Sums events.
void findBlockEvents(std::string_view block, LogKind kind, BlockEvents& found, bool summing = false);

}  // namespace tallyrep
