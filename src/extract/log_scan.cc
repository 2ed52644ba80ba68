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

// Transfers held back before a stretch's first session line, at most; beyond them the stretch
// is scanned again in sequence. A mailer's log has a session line every few lines.
constexpr std::size_t MAX_LEADING_TRANSFERS = 65536;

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
    // A line without a month name takes the month of the lines before, which a stretch on its
    // own does not know.
    if (month.empty()) {
      state.gaveUp = true;
      return;
    }
    state.monthFieldKnown = true;
  }
  if (month != state.monthField) state.monthField.assign(month);
  composeSessionKey(node, state.monthField, line, state.currentKey);
  state.keyKnown = true;
  totals.connects = addSaturating(totals.connects, 1);
  if (totals.connects == 1) firstStamp.assign(textLeft(line, STAMP_LENGTH));
}

// The count of a count text read once, for the total (as addLeadingNumber adds it) and for
// the sink (as leadingInteger reads it); whole counts are noted for joinStretch.
std::int64_t addCount(std::string_view countText, std::int64_t& total, ScanState* state) {
  std::int64_t count;
  if (leadingWholeNumber(countText, count)) {
    total = addSaturating(total, count);
    if (state != nullptr) state->counts.add(count);
  } else {
    const ExtendedReal number = leadingNumber(countText);
    count = number.roundToInt64();
    total = (ExtendedReal(total) + number).roundToInt64();
    if (state != nullptr) state->countsAllWhole = false;
  }
  return count;
}

// A transfer line: one transfer under the current session key, and its count added to the total.
void recordTransfer(std::string_view line, std::string_view direction, ScanState& state, TransferSink& transfers,
                    GrandTotals& totals, PassBuffers& buffers) {
  extractByteCount(line, buffers.count);
  const std::int64_t count = addCount(buffers.count, totals.totalBytes, &state);
  if (!state.keyKnown) {
    if (state.leading.size() == MAX_LEADING_TRANSFERS) {
      state.gaveUp = true;
      return;
    }
    state.leading.push_back(LeadingTransfer{direction == SENT_WORD, buffers.count, count});
    return;
  }
  if (state.currentKey.empty()) state.currentKey.assign(FALLBACK_KEY);
  transfers.addTransfer(state.currentKey, direction, buffers.count, count);
}

// The tests every log shares: a file received, then a file sent. Both may hold for one line.
void scanTransfers(std::string_view line, const MarkerPositions& markers, ScanState& state, TransferSink& transfers,
                   GrandTotals& totals, PassBuffers& buffers) {
  if (markers.receiving) recordTransfer(line, RECV_WORD, state, transfers, totals, buffers);
  if (markers.sending && !state.gaveUp) recordTransfer(line, SENT_WORD, state, transfers, totals, buffers);
}

// The lines of one log, or of a stretch of one; the stamp of the last line read is left in
// `lastStamp`.
void scanLines(LineReader& log, LogKind kind, TransferSink& transfers, ScanState& state, GrandTotals& totals,
               std::string& firstStamp, std::string& lastStamp) {
  PassBuffers buffers;
  while (!log.atEnd()) {
    std::string_view line = log.readLine();
    state.readAnyLine = true;
    buffers.lastStamp.assign(textLeft(line, STAMP_LENGTH));
    const MarkerPositions markers = findMarkers(line);
    if (kind == LogKind::Server) {
      if (markers.auth) {
        openSession(extractNodeAddress(line, markers.auth, AUTH_MARKER.size()), line, state, totals, firstStamp);
      }
      if (markers.unsecured && !state.gaveUp) openSession(UNSECURED_NODE, line, state, totals, firstStamp);
    } else if (markers.poll) {
      openSession(extractNodeAddress(line, markers.poll, POLL_MARKER.size()), line, state, totals, firstStamp);
    }
    if (state.gaveUp) break;
    if (markers.receiving || markers.sending) {
      scanTransfers(line, markers, state, transfers, totals, buffers);
      if (!transfers.accepting() || state.gaveUp) break;
    }
  }
  lastStamp = buffers.lastStamp;
}

}  // namespace

void scanServerLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                   std::string& firstStamp, std::string& lastStamp) {
  const platform::FilePresence server = platform::lookUpFile(SERVER_LOG_PATH);
  if (!server.present && !server.failure) return;
  // A log that cannot be looked up or opened reads as one without lines; the open fails as the
  // look-up did, and the reader keeps the failure.
  log.openForReading(SERVER_LOG_PATH);
  // The server log always has the last word on the end of the period, even a blank one.
  scanLines(log, LogKind::Server, transfers, state, totals, firstStamp, lastStamp);
  log.close();
}

void scanPollLog(LineReader& log, TransferSink& transfers, ScanState& state, GrandTotals& totals,
                 std::string& firstStamp, std::string& lastStamp) {
  const platform::FilePresence poll = platform::lookUpFile(POLL_LOG_PATH);
  if ((!poll.present && !poll.failure) || !transfers.accepting()) return;
  log.openForReading(POLL_LOG_PATH);
  // Sessions of the server log say nothing about the poller's calls.
  state.currentKey.clear();
  std::string pollLastStamp;
  scanLines(log, LogKind::Poll, transfers, state, totals, firstStamp, pollLastStamp);
  if (lastStamp.empty()) lastStamp = pollLastStamp;
  // Left open: the run driver closes every channel before the sort step.
}

void scanStretch(LineReader& log, LogKind kind, TransferSink& transfers, ScanState& state, PassFindings& found) {
  scanLines(log, kind, transfers, state, found.totals, found.firstStamp, found.lastStamp);
}

bool joinStretch(ScanState& run, PassFindings& runFound, const ScanState& stretch, const PassFindings& stretchFound,
                 TransferSink& leading) {
  // The transfers before the stretch's first session belong to the session the lines before
  // it left open.
  for (const LeadingTransfer& transfer : stretch.leading) {
    if (run.currentKey.empty()) run.currentKey.assign(FALLBACK_KEY);
    leading.addTransfer(run.currentKey, transfer.sent ? SENT_WORD : RECV_WORD, transfer.countText, transfer.count);
  }
  if (stretch.keyKnown) run.currentKey = stretch.currentKey;
  if (stretch.monthFieldKnown) run.monthField = stretch.monthField;

  // Each session added one, saturating: the same as adding the stretch's count at once.
  if (runFound.totals.connects == 0) runFound.firstStamp = stretchFound.firstStamp;
  runFound.totals.connects = addSaturating(runFound.totals.connects, stretchFound.totals.connects);

  // From a total of 0 the stretch's own total is the one the lines would give in sequence.
  if (runFound.totals.totalBytes == 0) {
    runFound.totals.totalBytes = stretchFound.totals.totalBytes;
    return true;
  }
  if (!stretch.countsAllWhole || !stretch.counts.addsExactlyTo(runFound.totals.totalBytes)) return false;
  runFound.totals.totalBytes = stretch.counts.addedTo(runFound.totals.totalBytes);
  return true;
}

void addStretchBytes(LineReader& log, std::int64_t& total) {
  std::string count;
  while (!log.atEnd()) {
    const std::string_view line = log.readLine();
    const MarkerPositions markers = findMarkers(line);
    for (bool transfer : {markers.receiving != 0, markers.sending != 0}) {
      if (!transfer) continue;
      extractByteCount(line, count);
      addCount(count, total, nullptr);
    }
  }
}

}  // namespace tallyrep
