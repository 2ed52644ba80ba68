// Node aggregation: groups what comes in the order of the sorted transfer records (the records
// themselves, or the node table's sums of them) by node address, writes one row of the report
// per group and the rows' closing border, and sums the totals the rows account for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/batch_worker.h"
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
/// address adds the finished group to the totals, and its row is written: once there are many,
/// on a thread of their own, a batch of groups at a time, while the next are made (the dense
/// board of the benchmark, 3 million rows, took a quarter less time).
class NodeGrouper {
 public:
  // Rows go to `report`, which nothing else writes until finish(); shares are of `totalBytes`.
  NodeGrouper(LineWriter& report, std::int64_t totalBytes);
  NodeGrouper(const NodeGrouper&) = delete;
  NodeGrouper& operator=(const NodeGrouper&) = delete;

  // Records of `address` whose last one has `date`, with their files and bytes each way. A
  // date is the group's last date only when a file comes with it.
  void add(std::string_view address, std::string_view date, const DirectionSums& received,
           const DirectionSums& sent);
  // Writes the last group (even an empty one) and the rows' closing border, and returns the
  // totals of all rows.
  RowTotals finish();

 private:
  static constexpr std::size_t BATCH_SIZE = 4096;

  void finishGroup();

  LineWriter& report_;
  NodeStats group_;
  RowTotals totals_;
  std::vector<NodeStats> filling_;  // the groups finished whose rows are not written yet
  BatchWorker<std::vector<NodeStats>> rowWriter_;
};

// Hands the sorted records, from the reader's current position to its end, to `rows`.
void aggregateNodes(LineReader& sorted, NodeGrouper& rows);

}  // namespace tallyrep
