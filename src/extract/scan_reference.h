// The reference that the log scan is tested against: its rules read plainly; slow, never used by the program.
//
// scanLogs (log_scan.h) reads the logs in blocks, finds the blocks' events on several threads
// and folds them in log order; referenceScan reads the same logs one byte at a time, splits
// them into lines and tests every line for every marker in turn. Both must hand the same
// transfers to their sink, in the same order, find the same sessions, byte total and stamps,
// and warn of the same long lines. The tests and the fuzz targets link it; the program cannot
// (it is built into tallyrep_reference, not into tallyrep_core).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/log_blocks.h"
#include "extract/log_line_fields.h"
#include "extract/scan_fold.h"
#include "extract/transfer_record.h"

namespace tallyrep {

/// The bytes of the two logs, each nullopt when the log does not exist (an empty log exists).
struct ReferenceLogs {
  std::optional<std::string_view> server;
  std::optional<std::string_view> poll;
};

// What scanLogs, run with `maxLineLength` on a board that holds these logs, hands to
// `transfers` and returns (nothing can fail here). Every transfer is handed, whatever the
// sink's accepting() says.
ScanFindings referenceScan(const ReferenceLogs& logs, TransferSink& transfers,
                           std::size_t maxLineLength = LogBlockReader::MAX_LINE_LENGTH);

/// One transfer as a sink was given it.
struct Transfer {
  std::string key;
  Direction direction;
  std::string countText;
  std::int64_t count;
  bool operator==(const Transfer&) const = default;
};

/// A sink that keeps every transfer, in order, for comparing two scans.
class TransferList final : public TransferSink {
 public:
  void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                   std::int64_t count) override {
    transfers.push_back(Transfer{std::string(key), direction, std::string(countText), count});
  }
  // The transfers as the records file holds them: one CR LF line each.
  std::string records() const;

  std::vector<Transfer> transfers;
};

// The fields of one line, each taken on its own, for the reference and for the tests of the
// scan's searches (log_line_fields.h).

// The month field after a session line: the number text of the month that columns 1-3 name,
// else `monthField` as it was. A view into `months` or `monthField`.
inline std::string_view lookupMonthNumber(std::string_view line, std::string_view monthField) {
  return monthFieldAfter(monthEntryOf(line), monthField);
}

// appendSessionKey into a text of its own.
std::string composeSessionKey(std::string_view node, std::string_view monthField, std::string_view line);

// appendByteCount into a text of its own.
std::string extractByteCount(std::string_view line);

// All five markers of one line, found by the scan's own candidate search (markerCandidates
// and noteMarkerAt), for testing that search against a plain one (findText).
MarkerPositions findMarkers(std::string_view line);

}  // namespace tallyrep
