#include "extract/scan_reference.h"

#include <bit>
#include <cstring>

#include "common/byte_scan.h"
#include "common/byte_text.h"
#include "common/numbers.h"
#include "extract/log_scan.h"
#include "run/line_writer.h"

namespace tallyrep {

namespace {

struct ReferenceLine {
  std::string text;
  bool cut = false;  // it was longer than the longest a line may be, and lost the rest
};

// The lines of a log, one byte at a time: CR, LF and CR LF end a line; a 0x1A ends the log
// (the line before it counts when it holds anything); a line longer than `longest` keeps its
// first `longest` bytes.
std::vector<ReferenceLine> referenceLines(std::string_view log, std::size_t longest) {
  std::vector<ReferenceLine> lines;
  std::string line;
  for (std::size_t i = 0;; ++i) {
    const bool atEnd = i == log.size() || log[i] == '\x1A';
    if (atEnd || log[i] == '\r' || log[i] == '\n') {
      if (!atEnd || !line.empty()) {
        ReferenceLine& added = lines.emplace_back();
        added.cut = line.size() > longest;
        added.text = line.substr(0, longest);
      }
      if (atEnd) break;
      if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ++i;
      line.clear();
    } else {
      line += log[i];
    }
  }
  return lines;
}

}  // namespace

ScanFindings referenceScan(const ReferenceLogs& logs, TransferSink& transfers, std::size_t maxLineLength) {
  ScanFindings found;
  std::string key;
  std::string month;  // carried from the server log into the poll log
  const std::optional<std::string_view> logBytes[] = {logs.server, logs.poll};
  const std::string_view logPaths[] = {SERVER_LOG_PATH, POLL_LOG_PATH};
  for (int log = 0; log < 2; ++log) {
    if (!logBytes[log]) continue;
    ++found.logsFound;
    const bool server = log == 0;
    if (!server) key.clear();
    const std::vector<ReferenceLine> lines = referenceLines(*logBytes[log], maxLineLength);
    std::uint64_t cutLines = 0;
    std::uint64_t firstCutLine = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::string& line = lines[n].text;
      if (lines[n].cut && cutLines++ == 0) firstCutLine = n + 1;
      const auto session = [&](std::string_view node) {
        month = std::string(lookupMonthNumber(line, month));
        key = composeSessionKey(node, month, line);
        found.connects = addSaturating(found.connects, 1);
        if (found.connects == 1) found.firstStamp = std::string(textLeft(line, STAMP_LENGTH));
      };
      const auto transfer = [&](Direction direction) {
        const std::string count = extractByteCount(line);
        if (key.empty()) key = FALLBACK_KEY;
        transfers.addTransfer(key, direction, count, leadingInteger(count));
        found.totalBytes = addLeadingNumber(found.totalBytes, count);
      };
      // Sessions first, so that a transfer on the same line goes under the session it opens.
      if (server) {
        if (std::size_t at = findText(line, AUTH_MARKER)) session(extractNodeAddress(line, at, AUTH_MARKER.size()));
        if (findText(line, UNSECURED_MARKER)) session(UNSECURED_NODE);
      } else if (std::size_t at = findText(line, POLL_MARKER)) {
        session(extractNodeAddress(line, at, POLL_MARKER.size()));
      }
      if (findText(line, RECEIVING_MARKER)) transfer(Direction::Received);
      if (findText(line, SENDING_MARKER)) transfer(Direction::Sent);
    }
    // The server log's last line gives the last stamp; the poll log's only when that is empty.
    const std::string lastStamp = lines.empty() ? std::string() : std::string(textLeft(lines.back().text, STAMP_LENGTH));
    if (server || found.lastStamp.empty()) found.lastStamp = lastStamp;
    if (cutLines != 0) found.warnings.push_back(longLineWarning(logPaths[log], firstCutLine, cutLines, maxLineLength));
  }
  if (found.logsFound == 0) found.warnings.push_back(noLogsWarning());
  return found;
}

std::string TransferList::records() const {
  std::string text;
  LineWriter writer;
  writer.openInMemory(text);
  for (const Transfer& transfer : transfers) {
    writeTransferRecord(writer, transfer.key, transfer.direction, transfer.countText);
  }
  return text;
}

std::string composeSessionKey(std::string_view node, std::string_view monthField, std::string_view line) {
  std::string key;
  appendSessionKey(node, monthField, line, key);
  return key;
}

std::string extractByteCount(std::string_view line) {
  std::string count;
  appendByteCount(line, count);
  return count;
}

MarkerPositions findMarkers(std::string_view line) {
  using namespace bytescan;
  MarkerPositions found;
  for (std::size_t at = 0; at < line.size(); at += WIDTH) {
    const char* p = line.data() + at;
    // The last positions from a copy padded with bytes that match nothing.
    char padded[2 * WIDTH];
    if (line.size() - at <= WIDTH) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, p, line.size() - at);
      p = padded;
    }
    for (std::uint32_t bits = bitsOf(markerCandidates(p)); bits != 0; bits &= bits - 1) {
      noteMarkerAt(line, 0, at + static_cast<unsigned>(std::countr_zero(bits)), found);
    }
  }
  return found;
}

}  // namespace tallyrep
