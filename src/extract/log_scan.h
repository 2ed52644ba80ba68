// The two log scan passes: each reads its log line by line, follows the session the lines
// belong to, hands every file received or sent to a transfer sink, and counts sessions and
// bytes. A log that does not exist is skipped; one that exists but cannot be read leaves its
// failure in the reader (LineReader::error) for the run driver to report.
//
// A log may also be scanned in stretches, each on its own (on different threads), and the
// stretches joined afterwards in log order (joinStretch): a stretch that starts within a log
// does not know the session key, the month or the byte total the lines before it leave, and
// keeps what depends on them aside until the join.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "common/records.h"
#include "extract/transfer_record.h"
#include "run/line_reader.h"

namespace tallyrep {

enum class LogKind { Server, Poll };

// A transfer met before the first session line of a stretch whose starting key is unknown.
struct LeadingTransfer {
  bool sent = false;
  std::string countText;
  std::int64_t count = 0;
};

// The state the passes carry from line to line.
struct ScanState {
  std::string currentKey;  // the session key of the latest session line of this pass
  std::string monthField;  // the month number text of the latest recognised month, for the whole run

  // For a stretch scanned on its own (see joinStretch). A stretch starts with the key and
  // the month field unknown unless it starts its log (the server log's first stretch knows
  // both; the poll log's knows its key, which starts empty).
  bool keyKnown = true;
  bool monthFieldKnown = true;
  std::vector<LeadingTransfer> leading;  // transfers while the key is unknown
  // The stretch stopped because it needs what the lines before it leave (its first session
  // line names no month, or too many transfers come before its first session): it is to be
  // scanned again in sequence.
  bool gaveUp = false;
  ByteSum counts;              // the byte counts, when all are whole numbers
  bool countsAllWhole = true;
  bool readAnyLine = false;
};

// What a pass finds besides the transfers.
struct PassFindings {
  GrandTotals totals;
  std::string firstStamp;
  std::string lastStamp;
};

// Reads SERVER_LOG_PATH on `log` (closed again at the end) into `transfers`.
void scanServerLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                   std::string& firstStamp, std::string& lastStamp);

// Reads POLL_LOG_PATH on `log` (left open) into `transfers`.
void scanPollLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                 std::string& firstStamp, std::string& lastStamp);

// Scans the lines of `log` (open on a stretch of a log of that kind) from `state`, into
// `transfers` and `found`; found.lastStamp becomes the stamp of the last line read.
void scanStretch(LineReader& log, LogKind kind, TransferSink& transfers, ScanState& state, PassFindings& found);

// Joins a stretch scanned on its own, which did not give up, to `run`, the state and findings
// of the lines before it: its leading transfers go to `leading` under the key those lines
// left; key, month, sessions and first stamp carry on as they would have. Returns false when
// the stretch's byte total cannot be added from its counts (a count that is not a whole
// number, or counts that could reach a bound from the total before); the caller then adds it
// with addStretchBytes. The last stamp is the caller's: it is the log's, not the stretch's.
bool joinStretch(ScanState& run, PassFindings& runFound, const ScanState& stretch, const PassFindings& stretchFound,
                 TransferSink& leading);

// Adds the byte counts of the transfer lines of `log` to `total` one by one, as a scan does.
void addStretchBytes(LineReader& log, std::int64_t& total);

}  // namespace tallyrep
