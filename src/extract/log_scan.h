// The two log scan passes: each reads its log line by line, follows the session the lines
// belong to, writes one transfer record per file received or sent, and counts sessions and
// bytes. A log that does not exist is skipped; one that exists but cannot be read leaves its
// failure in the reader (LineReader::error) for the run driver to report.
#pragma once

#include <string>

#include "common/records.h"
#include "run/line_reader.h"
#include "run/line_writer.h"

namespace tallyrep {

// The state the passes carry from line to line.
struct ScanState {
  std::string currentKey;  // the session key of the latest session line of this pass
  std::string monthField;  // the month number text of the latest recognised month, for the whole run
};

// Reads SERVER_LOG_PATH on `log` (closed again at the end) and writes records to `records`.
void scanServerLog(LineReader& log, LineWriter& records, ScanState& state, GrandTotals& totals,
                   std::string& firstStamp, std::string& lastStamp);

// Reads POLL_LOG_PATH on `log` (left open) and writes records to `records`.
void scanPollLog(LineReader& log, LineWriter& records, ScanState& state, GrandTotals& totals,
                 std::string& firstStamp, std::string& lastStamp);

}  // namespace tallyrep
