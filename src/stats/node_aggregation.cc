/*
 * Sums one group at a time and turns each finished group into a row. A change of address adds the
 * open group to the totals and queues it in a batch for the row writer. Sums may come from single
 * records through aggregateNodes or ready made from a caller of add(). finish() comes last, since
 * only it closes the group still open.
 */
#include "stats/node_aggregation.h"

#include "common/numbers.h"
#include "extract/transfer_record.h"
#include "stats/node_rows.h"

namespace tallyrep {

NodeGrouper::NodeGrouper(LineWriter& report, std::int64_t totalBytes)
    : report_(report), rowWriter_([&report, totalBytes](std::vector<NodeStats>& rows) {
        for (const NodeStats& row : rows) writeNodeRow(report, row, totalBytes);
      }) {}

void NodeGrouper::add(std::string_view address, std::string_view date, const DirectionSums& received,
                      const DirectionSums& sent) {
  if (address != group_.address) {
    // The very first record only starts a group; until then the address is empty.
    if (!group_.address.empty()) finishGroup();
    group_.address.assign(address);
    // This date stands until a file comes, so a group without files still shows its first record's
    // date.
    group_.lastDate.assign(date);
    group_.filesSent = group_.bytesSent = group_.filesReceived = group_.bytesReceived = 0;
  }
  if (sent.files != 0) {
    group_.filesSent = addSaturating(group_.filesSent, sent.files);
    group_.bytesSent = addSaturating(group_.bytesSent, sent.bytes);
    group_.lastDate = date;
  }
  if (received.files != 0) {
    group_.filesReceived = addSaturating(group_.filesReceived, received.files);
    group_.bytesReceived = addSaturating(group_.bytesReceived, received.bytes);
    group_.lastDate = date;
  }
}

RowTotals NodeGrouper::finish() {
  // The last group is written even when there was no record at all.
  finishGroup();
  // The rows still waiting must go out before this thread writes the border to the same report.
  rowWriter_.finish(filling_);
  writeClosingBorder(report_);
  return totals_;
}

void NodeGrouper::finishGroup() {
  totals_.files = addSaturating(totals_.files, addSaturating(group_.filesSent, group_.filesReceived));
  totals_.bytesSent = addSaturating(totals_.bytesSent, group_.bytesSent);
  totals_.bytesReceived = addSaturating(totals_.bytesReceived, group_.bytesReceived);
  filling_.push_back(group_);
  if (filling_.size() == BATCH_SIZE) rowWriter_.hand(filling_);
}

void aggregateNodes(LineReader& sorted, NodeGrouper& rows) {
  RecordFields record;
  while (!sorted.atEnd()) {
    splitRecord(sorted.readLine(), record);
    // A record with neither direction passes zero sums: it can start a group but adds nothing to
    // it.
    DirectionSums received;
    DirectionSums sent;
    if (record.received) received.addFile(record.byteCount);
    if (record.sent) sent.addFile(record.byteCount);
    rows.add(record.address, record.date, received, sent);
  }
}

}  // namespace tallyrep
