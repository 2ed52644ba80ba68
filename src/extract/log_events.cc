#include "extract/log_events.h"

#include "common/byte_text.h"
#include "common/line_ends.h"
#include "common/numbers.h"
#include "extract/log_line_fields.h"

namespace tallyrep {

namespace {

void addSession(std::string_view node, std::string_view line, BlockEvents& found) {
  found.events.push_back(LogEvent{EventKind::Session, false, 0, 0, 0, node, line});
}

void addTransfer(EventKind kind, std::string_view line, std::string& count, BlockEvents& found) {
  // A line with both transfer markers gives its count text to both.
  if (count.empty()) extractByteCount(line, count);
  LogEvent event{kind, false, static_cast<std::uint32_t>(found.texts.size()), static_cast<std::uint32_t>(count.size()),
                 0, {}, {}};
  event.wholeCount = leadingWholeNumber(count, event.count);
  found.texts.append(count);
  found.events.push_back(event);
}

// The tests of each line, in the order of the passes: sessions first (so that a transfer on the
// same line is recorded under the session it opens), then a file received, then a file sent.
void findLineEvents(std::string_view line, LogKind kind, std::string& count, BlockEvents& found) {
  const MarkerPositions markers = findMarkers(line);
  if (kind == LogKind::Server) {
    if (markers.auth) addSession(extractNodeAddress(line, markers.auth, AUTH_MARKER.size()), line, found);
    if (markers.unsecured) addSession(UNSECURED_NODE, line, found);
  } else if (markers.poll) {
    addSession(extractNodeAddress(line, markers.poll, POLL_MARKER.size()), line, found);
  }
  count.clear();
  if (markers.receiving) addTransfer(EventKind::Received, line, count, found);
  if (markers.sending) addTransfer(EventKind::Sent, line, count, found);
}

}  // namespace

void findBlockEvents(std::string_view block, LogKind kind, BlockEvents& found) {
  found.events.clear();
  found.texts.clear();
  found.hasLine = false;
  found.lastStamp = {};
  found.endMark = false;
  std::string count;
  const char* p = block.data();
  const char* const stop = p + block.size();
  while (p < stop) {
    const char* lineEnd = lineends::findLineEnd(p, stop);
    const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
    const bool endMark = lineEnd < stop && *lineEnd == lineends::END_OF_FILE_MARK;
    // A 0x1A at the start of a line ends the log before it; elsewhere, after it.
    if (!(endMark && line.empty())) {
      found.hasLine = true;
      found.lastStamp = textLeft(line, STAMP_LENGTH);
      findLineEvents(line, kind, count, found);
    }
    if (endMark) {
      found.endMark = true;
      return;
    }
    if (lineEnd == stop) return;  // the last line of the log, without a line end
    p = lineends::afterLineEnd(lineEnd, stop);
  }
}

}  // namespace tallyrep
