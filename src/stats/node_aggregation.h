// Node aggregation: groups what comes in the order of the sorted transfer records (the records
// themselves, or the node table's sums of them) by node address, writes one row of the report
// per group and the rows' closing border, and sums the totals the rows account for.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/sums.h"
#include "run/line_reader.h"
#include "run/line_writer.h"

namespace tallyrep {

/// The totals of all rows: files sent and received, bytes sent, bytes received.
struct RowTotals {
  std::int64_t files = 0;
  std::int64_t bytesSent = 0;
  std::int64_t bytesReceived = 0;
};

/// Groups consecutive records (or sums of records) of one node address into rows, as
/// they come in the sorted order. The first address starts the first group; every change of
/// address writes the finished group's row and adds it to the totals.
class NodeGrouper {
 public:
  // Rows go to `report`; each row's share is of `totalBytes`.
  NodeGrouper(LineWriter& report, std::int64_t totalBytes) : report_(report), totalBytes_(totalBytes) {}

  // Records of `address` whose last one has `date`, with their files and bytes each way. A
  // date is the group's last date only when a file comes with it.
  void add(std::string_view address, std::string_view date, const DirectionSums& received,
           const DirectionSums& sent);
  // Writes the last group (even an empty one) and the rows' closing border, and returns the
  // totals of all rows.
  RowTotals finish();

 private:
  void finishGroup();

  LineWriter& report_;
  std::int64_t totalBytes_;
  NodeStats group_;
  RowTotals totals_;
};

// Hands the sorted records, from the reader's current position to its end, to `rows`.
void aggregateNodes(LineReader& sorted, NodeGrouper& rows);

}  // namespace tallyrep
