#include "stats/node_aggregation.h"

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

NodeGrouper::~NodeGrouper() { stopRowThread(); }

RowTotals NodeGrouper::finish() {
  // The last group is written even when there was no record at all.
  finishGroup();
  if (rowThread_.joinable()) {
    handOver();  // (the rest too: the row thread writes it before it ends)
    stopRowThread();
    if (thrown_) std::rethrow_exception(thrown_);
  } else {
    for (const NodeStats& row : filling_) writeNodeRow(report_, row, totalBytes_);
  }
  writeClosingBorder(report_);
  return totals_;
}

void NodeGrouper::finishGroup() {
  totals_.files = addSaturating(totals_.files, addSaturating(group_.filesSent, group_.filesReceived));
  totals_.bytesSent = addSaturating(totals_.bytesSent, group_.bytesSent);
  totals_.bytesReceived = addSaturating(totals_.bytesReceived, group_.bytesReceived);
  filling_.push_back(group_);
  if (filling_.size() == BATCH_SIZE) handOver();
}

void NodeGrouper::handOver() {
  if (!rowThread_.joinable()) {
    rowThread_ = std::thread([this, &report = report_, totalBytes = totalBytes_] { writeRows(report, totalBytes); });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return handed_.empty(); });
  if (thrown_) std::rethrow_exception(thrown_);
  handed_.swap(filling_);
  changed_.notify_all();
}

// Lets the row thread write what it was handed and end.
void NodeGrouper::stopRowThread() {
  if (!rowThread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  rowThread_.join();
}

void NodeGrouper::writeRows(LineWriter& report, std::int64_t totalBytes) {
  // (Its own report and total: read at every row, the grouper's busy cache lines would bounce.)
  std::unique_lock<std::mutex> lock(mutex_);
  while ((changed_.wait(lock, [&] { return !handed_.empty() || ending_; }), !handed_.empty())) {
    lock.unlock();
    std::exception_ptr thrown;
    try {
      for (const NodeStats& row : handed_) writeNodeRow(report, row, totalBytes);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    if (!thrown_) thrown_ = thrown;
    handed_.clear();
    changed_.notify_all();
  }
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
