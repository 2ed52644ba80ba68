// The rules of the log scan, in one place: the events of the logs' lines (log_events.h),
// taken in log order (the server log's, then the poll log's), follow the session the lines
// belong to, hand every file received or sent to a transfer sink under its session key, and
// count sessions and bytes.
//
// - A session line makes its node, the month of the line (or of the last session line that
//   named one, across both logs) and the line's day the session key, and counts a session; the
//   first session of the run gives the first stamp.
// - A transfer goes under the current session key, or FALLBACK_KEY before any session of its
//   log; its count is added to the byte total in extended precision, rounded and saturating.
//   Sums of transfers (TransferSink::takesSums) go the same way, their bytes added at once.
// - The poll log starts without a session key: the server log's sessions say nothing of the
//   poller's calls.
// - The last stamp is the stamp of the server log's last line, even a blank one; the poll
//   log's last line gives it only when that leaves it empty.
// - A 0x1A ends its log: nothing after it counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/log_events.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"

namespace tallyrep {

/// The state the scan carries from line to line.
struct ScanState {
  std::string currentKey;  // the session key of the latest session line of this log
  std::string monthField;  // the month number text of the latest recognised month, for the whole run
};

/// What the scan finds besides the transfers.
struct ScanFindings {
  // Found by the fold:
  std::int64_t connects = 0;    // sessions, in both logs
  std::int64_t totalBytes = 0;  // the counts of all transfers, added in extended precision, saturating
  std::string firstStamp;       // of the first session's line
  std::string lastStamp;        // of the server log's last line, or else the poll log's
  // Found around it:
  std::size_t logsFound = 0;  // logs that exist (one switched off through /dev/null counts)
  std::vector<platform::FileFailure> failures;  // logs that could not be read
  std::vector<std::string> warnings;            // what the report is made in spite of
};

/// The scan's rules, applied to the events of each block in log order.
class ScanFold {
 public:
  explicit ScanFold(TransferSink& transfers) : transfers_(transfers) {}

  void startLog(LogKind kind);
  // The events of the log's next block.
  void fold(const BlockEvents& block);
  void endLog();
  // Whether a 0x1A ended the current log: its later blocks count for nothing.
  bool logEnded() const { return logEnded_; }

  const ScanFindings& findings() const { return found_; }

 private:
  void openSession(const LogEvent& session, const BlockEvents& block);
  void handOverTransfer(const LogEvent& transfer, const BlockEvents& block);
  void handOverSums(const TransferSums& sums);

  TransferSink& transfers_;
  ScanFindings found_;
  ScanState state_;
  LogKind kind_ = LogKind::Server;
  bool logEnded_ = false;
  std::string logLastStamp_;  // the stamp of the current log's last line so far
};

}  // namespace tallyrep
