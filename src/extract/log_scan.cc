#include "extract/log_scan.h"

#include <string_view>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "extract/log_line_fields.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"
#include "run/run_files.h"

namespace tallyrep {

namespace {

// What one pass needs besides the run-wide values; kept across lines so that no line costs an
// allocation once the buffers have grown to their working size.
struct PassBuffers {
  std::string count;      // byte count text of the current transfer line
  std::string lastStamp;  // stamp of the latest line read
};

// A session line: the session key now names `node` on the line's date, and one more session
// is counted. The first session of the run gives the first stamp.
void openSession(std::string_view node, std::string_view line, ScanState& state, GrandTotals& totals,
                 std::string& firstStamp) {
  std::string_view month = lookupMonthNumber(line, state.monthField);
  if (!state.monthFieldKnown) {
    // Before its first month name, a pass made apart would use a month field it cannot know.
    if (month.empty()) state.sessionBeforeMonthKnown = true;
    else state.monthFieldKnown = true;
  }
  if (month != state.monthField) state.monthField.assign(month);
  composeSessionKey(node, state.monthField, line, state.currentKey);
  totals.connects = addSaturating(totals.connects, 1);
  if (totals.connects == 1) firstStamp.assign(textLeft(line, STAMP_LENGTH));
}

// A transfer line: one transfer under the current session key, and its count added to the total.
void recordTransfer(std::string_view line, std::string_view direction, ScanState& state, TransferSink& transfers,
                    GrandTotals& totals, PassBuffers& buffers) {
  extractByteCount(line, buffers.count);
  if (state.currentKey.empty()) state.currentKey.assign(FALLBACK_KEY);
  // The count read once, for the total (as addLeadingNumber adds it) and for the sink (as
  // leadingInteger reads it); the whole counts are noted for joinPollPass.
  std::int64_t count;
  if (leadingWholeNumber(buffers.count, count)) {
    totals.totalBytes = addSaturating(totals.totalBytes, count);
    state.counts.add(count);
  } else {
    const long double number = leadingNumber(buffers.count);
    count = roundToInt64(number);
    totals.totalBytes = roundToInt64(static_cast<long double>(totals.totalBytes) + number);
    state.countsAllWhole = false;
  }
  transfers.addTransfer(state.currentKey, direction, buffers.count, count);
}

// The tests every log shares: a file received, then a file sent. Both may hold for one line.
void scanTransfers(std::string_view line, const MarkerPositions& markers, ScanState& state, TransferSink& transfers,
                   GrandTotals& totals, PassBuffers& buffers) {
  if (markers.receiving) recordTransfer(line, RECV_WORD, state, transfers, totals, buffers);
  if (markers.sending) recordTransfer(line, SENT_WORD, state, transfers, totals, buffers);
}

}  // namespace

void scanServerLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                   std::string& firstStamp, std::string& lastStamp) {
  if (!platform::fileExists(SERVER_LOG_PATH)) return;
  // A log that cannot be opened reads as one without lines; the reader keeps the failure.
  log.openForReading(SERVER_LOG_PATH);
  PassBuffers buffers;
  while (!log.atEnd()) {
    std::string_view line = log.readLine();
    buffers.lastStamp.assign(textLeft(line, STAMP_LENGTH));
    const MarkerPositions markers = findMarkers(line);
    if (markers.auth) {
      openSession(extractNodeAddress(line, markers.auth, AUTH_MARKER.size()), line, state, totals, firstStamp);
    }
    if (markers.unsecured) openSession(UNSECURED_NODE, line, state, totals, firstStamp);
    if (markers.receiving || markers.sending) {
      scanTransfers(line, markers, state, transfers, totals, buffers);
      if (!transfers.accepting()) break;
    }
  }
  // The server log always has the last word on the end of the period, even a blank one.
  lastStamp = buffers.lastStamp;
  log.close();
}

void scanPollLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                 std::string& firstStamp, std::string& lastStamp) {
  if (!platform::fileExists(POLL_LOG_PATH) || !transfers.accepting()) return;
  log.openForReading(POLL_LOG_PATH);
  // Sessions of the server log say nothing about the poller's calls.
  state.currentKey.clear();
  PassBuffers buffers;
  while (!log.atEnd()) {
    std::string_view line = log.readLine();
    buffers.lastStamp.assign(textLeft(line, STAMP_LENGTH));
    const MarkerPositions markers = findMarkers(line);
    if (markers.poll) {
      openSession(extractNodeAddress(line, markers.poll, POLL_MARKER.size()), line, state, totals, firstStamp);
    }
    if (markers.receiving || markers.sending) {
      scanTransfers(line, markers, state, transfers, totals, buffers);
      if (!transfers.accepting()) break;
    }
  }
  if (lastStamp.empty()) lastStamp = buffers.lastStamp;
  // Left open: the run driver closes every channel before the sort step.
}

bool joinPollPass(const ScanState& serverState, PassFindings& server, const ScanState& pollState,
                  const PassFindings& poll) {
  // Sessions before the first month name took an empty month field; the server pass's must
  // have been empty too.
  if (pollState.sessionBeforeMonthKnown && !serverState.monthField.empty()) return false;
  if (!pollState.countsAllWhole || !pollState.counts.addsExactlyTo(server.totals.totalBytes)) return false;

  server.totals.totalBytes = pollState.counts.addedTo(server.totals.totalBytes);
  // Each session added one, saturating: the same as adding the poll pass's count at once.
  if (server.totals.connects == 0) server.firstStamp = poll.firstStamp;
  server.totals.connects = addSaturating(server.totals.connects, poll.totals.connects);
  // The server log has the last word unless its last stamp is empty.
  if (server.lastStamp.empty()) server.lastStamp = poll.lastStamp;
  return true;
}

}  // namespace tallyrep
