// The sums that cross the phases of a run: a node's, a group's and the report's. Counters and
// sums are signed 64-bit: a busy hub moves more than 2^31 bytes in a few months.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numbers.h"

namespace tallyrep {

/// The five report-wide totals that the totals box prints. The driver assembles them once both
/// are counted: connects and totalBytes by the log scan (ScanFindings), files, bytesSent and
/// bytesReceived by the rows (RowTotals).
struct GrandTotals {
  std::int64_t connects = 0;
  std::int64_t files = 0;
  std::int64_t bytesSent = 0;
  std::int64_t bytesReceived = 0;
  std::int64_t totalBytes = 0;
};

/// The files and bytes of one direction of a node's transfers. Bytes sum saturating at the
/// 64-bit bounds, and so do file counts added together; one file more is a plain increment,
/// since no log holds 2^63 lines.
struct DirectionSums {
  std::int64_t files = 0;
  std::int64_t bytes = 0;

  void addFile(std::int64_t byteCount) {
    ++files;
    bytes = addSaturating(bytes, byteCount);
  }
  void add(const DirectionSums& other) {
    files = addSaturating(files, other.files);
    bytes = addSaturating(bytes, other.bytes);
  }
  bool operator==(const DirectionSums&) const = default;
};

/// The node group that aggregation is reading and hands to the row writer.
struct NodeStats {
  std::string address;
  std::string lastDate;
  std::int64_t filesSent = 0;
  std::int64_t bytesSent = 0;
  std::int64_t filesReceived = 0;
  std::int64_t bytesReceived = 0;
};

}  // namespace tallyrep
