#include "stats/node_aggregation.h"

#include <utility>

#include "common/numbers.h"
#include "extract/transfer_record.h"
#include "stats/node_rows.h"

namespace tallyrep {

void NodeGrouper::add(std::string_view address, std::string_view date, const DirectionSums& received,
                      const DirectionSums& sent) {
  if (address != group_.address) {
    // The very first record only starts a group; until then the address is empty.
    if (!group_.address.empty()) finishGroup();
    group_.address.assign(address);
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

NodeGrouper::~NodeGrouper() {
  stopRowWriter();
}

RowTotals NodeGrouper::finish() {
  // The last group is written even when there was no record at all.
  finishGroup();
  stopRowWriter();
  if (thrown_) std::rethrow_exception(thrown_);
  Batch& last = batches_[filling_];
  for (std::size_t i = 0; i < last.size; ++i) writeNodeRow(report_, last.groups[i], totalBytes_);
  last.size = 0;
  writeClosingBorder(report_);
  return totals_;
}

void NodeGrouper::finishGroup() {
  totals_.files = addSaturating(totals_.files, addSaturating(group_.filesSent, group_.filesReceived));
  totals_.bytesSent = addSaturating(totals_.bytesSent, group_.bytesSent);
  totals_.bytesReceived = addSaturating(totals_.bytesReceived, group_.bytesReceived);
  Batch& batch = batches_[filling_];
  if (batch.size == batch.groups.size()) batch.groups.emplace_back();
  NodeStats& row = batch.groups[batch.size++];
  row.address.assign(group_.address);  // (into the strings of a batch before: no allocation)
  row.lastDate.assign(group_.lastDate);
  row.filesSent = group_.filesSent;
  row.bytesSent = group_.bytesSent;
  row.filesReceived = group_.filesReceived;
  row.bytesReceived = group_.bytesReceived;
  if (batch.size == BATCH_SIZE) handOver();
}

void NodeGrouper::handOver() {
  if (!rowWriter_.joinable()) {
    rowWriter_ = std::thread([this, &report = report_, totalBytes = totalBytes_] { writeRows(report, totalBytes); });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  batches_[filling_].full = true;
  changed_.notify_all();
  filling_ = 1 - filling_;
  changed_.wait(lock, [&] { return !batches_[filling_].full; });
  if (thrown_) std::rethrow_exception(thrown_);
}

void NodeGrouper::writeRows(LineWriter& report, std::int64_t totalBytes) {
  // (What the grouper changes for every group is only read under the mutex, once a batch:
  // read at every row, its cache lines would go back and forth between the two threads.)
  for (int next = 0;; next = 1 - next) {
    const NodeStats* groups;
    std::size_t size;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return batches_[next].full || ending_; });
      if (!batches_[next].full) return;
      groups = batches_[next].groups.data();
      size = batches_[next].size;
    }
    try {
      for (std::size_t i = 0; i < size; ++i) writeNodeRow(report, groups[i], totalBytes);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!thrown_) thrown_ = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      batches_[next].size = 0;
      batches_[next].full = false;
    }
    changed_.notify_all();
  }
}

// Lets the row writer write the batch it was handed, if any, and end.
void NodeGrouper::stopRowWriter() {
  if (!rowWriter_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  rowWriter_.join();
}

void aggregateNodes(LineReader& sorted, NodeGrouper& rows) {
  RecordFields record;
  while (!sorted.atEnd()) {
    splitRecord(sorted.readLine(), record);
    DirectionSums received;
    DirectionSums sent;
    if (record.received) received.addFile(record.byteCount);
    if (record.sent) sent.addFile(record.byteCount);
    rows.add(record.address, record.date, received, sent);
  }
}

}  // namespace tallyrep
