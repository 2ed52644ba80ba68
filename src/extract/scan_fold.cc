/*
 * Folds each block's events into state that outlives the block, so a session opened in one block
 * still owns the transfers of the next. Each log's fold calls, in log order, stand between
 * startLog and endLog. An event either replaces the current key or passes transfers to the sink
 * under it.
 */
#include "extract/scan_fold.h"

#include "common/byte_text.h"
#include "common/numbers.h"
#include "extract/log_line_fields.h"

namespace tallyrep {

void ScanFold::startLog(LogKind kind) {
  kind_ = kind;
  logEnded_ = false;
  logLastStamp_.clear();
  if (kind == LogKind::Poll) state_.currentKey.clear();
}

void ScanFold::fold(const BlockEvents& block) {
  if (logEnded_) return;
  for (const LogEvent& event : block.events) {
    if (event.kind == EventKind::Session) {
      openSession(event, block);
    } else if (event.kind == EventKind::Sums) {
      handOverSums(block.sumsOf(event));
    } else {
      handOverTransfer(event, block);
    }
    // Leaves only the loop: the block's stamp and end mark are still recorded below.
    if (!transfers_.accepting()) break;
  }
  // A block without a line keeps the earlier stamp.
  if (block.hasLine) logLastStamp_.assign(block.lastStamp);
  logEnded_ = block.endMark;
}

void ScanFold::endLog() {
  if (kind_ == LogKind::Server || found_.lastStamp.empty()) found_.lastStamp = logLastStamp_;
}

void ScanFold::openSession(const LogEvent& session, const BlockEvents& block) {
  // Runs before the key is built, which reads monthField. With no month recognised, the view is
  // monthField itself, and the comparison skips a self-assignment.
  const std::string_view month = monthFieldAfter(session.month, state_.monthField);
  if (month != state_.monthField) state_.monthField.assign(month);
  if (session.month != 0) {
    state_.currentKey.assign(block.field(session));  // made with that month, where the line was at hand
  } else {
    state_.currentKey.clear();
    appendSessionKey(block.field(session), state_.monthField, session.line, state_.currentKey);
  }
  found_.connects = addSaturating(found_.connects, 1);
  // The saturating count cannot wrap back to 1, so firstStamp is set once.
  if (found_.connects == 1) found_.firstStamp.assign(textLeft(session.line, STAMP_LENGTH));
}

void ScanFold::handOverTransfer(const LogEvent& transfer, const BlockEvents& block) {
  const std::string_view countText = block.field(transfer);
  std::int64_t count = transfer.count;
  std::int64_t& total = found_.totalBytes;
  if (transfer.wholeCount) {
    total = addSaturating(total, count);
  } else {
    count = leadingInteger(countText);
    // Adds the number from the text, not the integer handed to the sink.
    total = addLeadingNumber(total, countText);
  }
  // The fallback stays current until the next session replaces it.
  if (state_.currentKey.empty()) state_.currentKey.assign(FALLBACK_KEY);
  transfers_.addTransfer(state_.currentKey, transfer.kind == EventKind::Sent ? Direction::Sent : Direction::Received, countText, count);
}

void ScanFold::handOverSums(const TransferSums& sums) {
  // (Counts none negative, their sum within the range: at once, they add what they add one by one.)
  found_.totalBytes = addSaturating(found_.totalBytes, sums.bytes());
  if (state_.currentKey.empty()) state_.currentKey.assign(FALLBACK_KEY);
  transfers_.addSums(state_.currentKey, sums.received, sums.sent);
}

}  // namespace tallyrep
