// The two log scan passes: each reads its log line by line, follows the session the lines
// belong to, hands every file received or sent to a transfer sink, and counts sessions and
// bytes. A log that does not exist is skipped; one that exists but cannot be read leaves its
// failure in the reader (LineReader::error) for the run driver to report.
#pragma once

#include <string>

#include "common/numbers.h"
#include "common/records.h"
#include "extract/transfer_record.h"
#include "run/line_reader.h"

namespace tallyrep {

// The state the passes carry from line to line.
struct ScanState {
  std::string currentKey;  // the session key of the latest session line of this pass
  std::string monthField;  // the month number text of the latest recognised month, for the whole run

  // For a poll pass made beside the server pass instead of after it (see joinPollPass): the
  // month field that pass leaves is not known until a line names a month; whether a session
  // line came before that; and the byte counts of the pass, whole numbers all or not.
  bool monthFieldKnown = true;
  bool sessionBeforeMonthKnown = false;
  ByteSum counts;
  bool countsAllWhole = true;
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

// The poll pass may also be made beside the server pass, from a fresh state whose
// monthFieldKnown is false and fresh findings. Afterwards, when that pass found all it
// would have found after the server pass, this adds its findings to the server pass's and
// returns true: its sessions did not need the server pass's month field, and its byte total
// adds to the server pass's exactly (whole counts that reach no bound from there). Otherwise
// it returns false and changes nothing: the poll pass must be made again after the server
// pass, with the state and findings that pass left.
bool joinPollPass(const ScanState& serverState, PassFindings& server, const ScanState& pollState,
                  const PassFindings& poll);

}  // namespace tallyrep
