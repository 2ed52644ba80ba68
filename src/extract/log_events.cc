#include "extract/log_events.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/byte_scan.h"
#include "common/byte_text.h"
#include "common/line_ends.h"
#include "common/numbers.h"
#include "extract/log_line_fields.h"

namespace tallyrep {

namespace {

// A session line: when it names a month, its key is made here, where the line is at hand;
// otherwise the month comes from the lines before, and the fold makes the key from the node.
void addSession(std::string_view node, std::string_view line, BlockEvents& found) {
  // (Events are filled in place: one built aside and copied in would be read back whole just
  // after its fields were stored, a store-forwarding stall.)
  LogEvent& event = found.events.emplace_back();
  event.kind = EventKind::Session;
  event.month = static_cast<std::uint8_t>(monthEntryOf(line));
  event.fieldAt = static_cast<std::uint32_t>(found.fields.size());
  if (event.month != 0) {
    appendSessionKey(node, months::number(event.month), line, found.fields);
  } else {
    found.fields.append(node);
  }
  event.fieldSize = static_cast<std::uint32_t>(found.fields.size() - event.fieldAt);
  event.line = line;
}

// The count of the transfer line that mailers write, "... (1,234 bytes)" at its end and no
// other ")" before it: the text is cut and its number read in one pass, sixteen bytes at a
// time where appendByteCount and leadingWholeNumber search and read the line byte by byte
// (measured on the mixed board: 12% of the run's instructions, a tenth of its processor time).
// False, with nothing appended, for any other line; with no `out`, the text is not kept.
bool appendPlainCount(std::string_view line, std::string* out, std::int64_t& count) {
  using namespace bytescan;
  constexpr std::string_view CLOSE = " bytes)";
  if (line.size() < CLOSE.size() + WIDTH || !line.ends_with(CLOSE)) return false;
  const char* const text = line.data();
  const std::size_t close = line.size() - CLOSE.size();
  // The digits and commas before it, fewer than sixteen (so a whole number): the "(" must
  // open them, and a digit begin them (a comma there would stay in the count text).
  const Lanes before = load(text + close - WIDTH);
  const std::uint32_t digitsAndCommas =
      bitsOf(reinterpret_cast<Lanes>(static_cast<Lanes>(before - '0') <= 9) | equal(before, ','));
  const auto length = static_cast<std::size_t>(std::countl_one(digitsAndCommas << (32 - WIDTH)));
  const std::size_t open = close - length;
  if (length == 0 || length == WIDTH || text[open - 1] != '(' || text[open] == ',') return false;
  // No ")" before the "(", so that this " bytes)" is the first and the "(" the last before it.
  for (std::size_t at = 0; at < open; at += WIDTH) {
    const std::size_t from = std::min(at, line.size() - WIDTH);
    const std::uint32_t brackets = bitsOf(equal(load(text + from), ')'));
    if (brackets != 0 && from + static_cast<unsigned>(std::countr_zero(brackets)) < open) return false;
  }
  char digits[WIDTH];
  std::size_t size = 0;
  for (std::size_t at = open; at < close; ++at) {
    digits[size] = text[at];
    size += text[at] != ',';
  }
  std::int64_t value = 0;
  for (std::size_t at = 0; at < size; ++at) value = value * 10 + (digits[at] - '0');
  if (out != nullptr) out->append(digits, size);
  count = value;
  return true;
}

// Adds a file of `count` bytes (each way, for a line that says both) to the sums just before, or
// to new ones; false, adding nothing, for a negative count.
bool addToSums(EventKind kind, bool bothWays, std::int64_t count, BlockEvents& found) {
  std::int64_t bytes;
  if (count < 0 || __builtin_add_overflow(count, bothWays ? count : 0, &bytes)) return false;
  std::int64_t all;
  if (found.events.empty() || found.events.back().kind != EventKind::Sums ||
      __builtin_add_overflow(found.sums.back().bytes(), bytes, &all)) {
    LogEvent& event = found.events.emplace_back();
    event.kind = EventKind::Sums;
    event.fieldAt = static_cast<std::uint32_t>(found.sums.size());
    found.sums.emplace_back();
  }
  TransferSums& sums = found.sums.back();
  if (kind == EventKind::Received || bothWays) sums.received.addFile(count);
  if (kind == EventKind::Sent || bothWays) sums.sent.addFile(count);
  return true;
}

// A file received or sent (or, `bothWays`, one each way with the same count).
void addTransfer(EventKind kind, bool bothWays, std::string_view line, BlockEvents& found, bool summing) {
  const std::size_t at = found.fields.size();
  std::int64_t count = 0;
  // (A plain count, fewer than sixteen digits, is one that sums take: summing, its text is not kept.)
  bool wholeCount = appendPlainCount(line, summing ? nullptr : &found.fields, count);
  if (!wholeCount) {
    appendByteCount(line, found.fields);
    wholeCount = leadingWholeNumber(std::string_view(found.fields).substr(at), count);
  }
  if (summing && wholeCount && addToSums(kind, bothWays, count, found)) {
    found.fields.resize(at);  // (sums have no count text)
    return;
  }
  LogEvent& event = found.events.emplace_back();
  event.kind = kind;
  event.wholeCount = wholeCount;
  event.count = count;
  event.fieldAt = static_cast<std::uint32_t>(at);
  event.fieldSize = static_cast<std::uint32_t>(found.fields.size() - at);
  if (bothWays) {
    LogEvent sent = event;
    sent.kind = EventKind::Sent;
    found.events.push_back(sent);
  }
}

// The events of one line, whose markers are found: in the order of the scan's tests, sessions
// first (so that a transfer on the same line is handed over under the session it opens), then a
// file received, then a file sent; a line with both transfer markers gives its count to both.
void addLineEvents(std::string_view line, const MarkerPositions& markers, LogKind kind, BlockEvents& found,
                   bool summing) {
  if (kind == LogKind::Server) {
    if (markers.auth) addSession(extractNodeAddress(line, markers.auth, AUTH_MARKER.size()), line, found);
    if (markers.unsecured) addSession(UNSECURED_NODE, line, found);
  } else if (markers.poll) {
    addSession(extractNodeAddress(line, markers.poll, POLL_MARKER.size()), line, found);
  }
  if (markers.receiving) {
    addTransfer(EventKind::Received, markers.sending != 0, line, found, summing);
  } else if (markers.sending) {
    addTransfer(EventKind::Sent, false, line, found, summing);
  }
}

// The places of the sixteen from `at` in `text` where a marker may begin, as bits.
inline std::uint32_t candidateBits(std::string_view text, std::size_t at) {
  using namespace bytescan;
  if (text.size() - at > WIDTH) {
    const Lanes lanes = markerCandidates(text.data() + at);
    return anySet(lanes) ? bitsOf(lanes) : 0;
  }
  // The last positions, from a copy padded with bytes that match nothing.
  char padded[2 * WIDTH] = {};
  std::memcpy(padded, text.data() + at, text.size() - at);
  return bitsOf(markerCandidates(padded));
}

}  // namespace

void findBlockEvents(std::string_view block, LogKind kind, BlockEvents& found, bool summing) {
  found.events.clear();
  found.fields.clear();
  found.sums.clear();
  // A 0x1A ends the log: the block ends with it (LogBlockReader reads nothing after it). Its
  // line, as far as the 0x1A, is a line if anything of it is left.
  found.endMark = !block.empty() && block.back() == lineends::END_OF_FILE_MARK;
  const std::string_view text = block.substr(0, block.size() - found.endMark);
  found.hasLine = !text.empty();
  found.lastStamp = textLeft(lineends::lastLineOf(text), STAMP_LENGTH);

  // Only lines with a marker matter here: the places where one may begin are found sixteen
  // bytes at a time, and at the first true one its line is taken whole. Every marker is a
  // space and a capital, and holds no line end, so it lies inside its line.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  std::size_t lineFrom = 0;  // where the next line with a marker may start
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t bits = candidateBits(text, at);
    // The first marker among the candidates.
    MarkerPositions markers;
    std::size_t position = 0;
    for (; bits != 0; bits &= bits - 1) {
      position = at + static_cast<unsigned>(std::countr_zero(bits));
      if (noteMarkerAt(text, position, position, markers)) break;
    }
    if (bits == 0) {
      at += bytescan::WIDTH;
      continue;
    }
    // Its line, whose markers are all from here on: the candidates before it were none.
    const std::size_t lineStart = static_cast<std::size_t>(lineends::lineStartBefore(begin + lineFrom, begin + position) - begin);
    const std::size_t lineEnd = static_cast<std::size_t>(lineends::findLineEnd(begin + position, end) - begin);
    markers = MarkerPositions();
    for (;;) {
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t candidate = at + static_cast<unsigned>(std::countr_zero(bits));
        if (candidate >= lineEnd) break;
        noteMarkerAt(text, lineStart, candidate, markers);
      }
      at += bytescan::WIDTH;
      if (at >= lineEnd) break;
      bits = candidateBits(text, at);
    }
    addLineEvents(text.substr(lineStart, lineEnd - lineStart), markers, kind, found, summing);
    lineFrom = at = lineEnd;
  }
}

}  // namespace tallyrep
