// The two log scan passes: each reads its log line by line, follows the session the lines
// belong to, hands every file received or sent to a transfer sink, and counts sessions and
// bytes. A log that does not exist is skipped; one that exists but cannot be read leaves its
// failure in the reader (LineReader::error) for the run driver to report.
#pragma once

#include <string>

#include "common/records.h"
#include "extract/transfer_record.h"
#include "run/line_reader.h"

namespace tallyrep {

// The state the passes carry from line to line.
struct ScanState {
  std::string currentKey;  // the session key of the latest session line of this pass
  std::string monthField;  // the month number text of the latest recognised month, for the whole run
};

// Reads SERVER_LOG_PATH on `log` (closed again at the end) into `transfers`.
void scanServerLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                   std::string& firstStamp, std::string& lastStamp);

// Reads POLL_LOG_PATH on `log` (left open) into `transfers`.
void scanPollLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                 std::string& firstStamp, std::string& lastStamp);

}  // namespace tallyrep
