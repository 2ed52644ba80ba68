#include "extract/log_line_fields.h"

#include "common/byte_text.h"
#include "common/records.h"
#include "common/byte_scan.h"

#include <cstring>

namespace tallyrep {

namespace {

constexpr std::string_view COUNT_OPEN = "(";
constexpr std::string_view COUNT_CLOSE = " bytes)";
constexpr char THOUSANDS_SEPARATOR = ',';

// 1-based position of the first " bytes)" in `text`, or 0. A ")" is rare in a log line, so
// look at each one and at the six bytes before it.
std::size_t findCountClose(std::string_view text) {
  constexpr std::size_t WORD = COUNT_CLOSE.size() - 1;  // " bytes" before the ")"
  for (std::size_t at = text.find(')'); at != std::string_view::npos; at = text.find(')', at + 1)) {
    if (at >= WORD && text.substr(at - WORD, WORD) == COUNT_CLOSE.substr(0, WORD)) return at - WORD + 1;
  }
  return 0;
}

// 1-based position of the "(" that opens the byte count, or 0 when the line has none.
std::size_t findCountOpening(std::string_view line) {
  std::size_t close = findCountClose(line);
  if (close > 1) {
    std::size_t before = line.rfind(COUNT_OPEN, close - 2);
    if (before != std::string_view::npos) return before + 1;
  }
  return findText(line, COUNT_OPEN);
}

// Records `at` (0-based) as the position of `marker` when the line holds it there and no
// earlier occurrence was found.
void noteMarker(std::string_view line, std::size_t at, std::string_view marker, std::size_t& position) {
  if (position == 0 && marker.size() <= line.size() - at &&
      bytescan::sameBytes(line.data() + at, marker.data(), marker.size())) {
    position = at + 1;
  }
}

void checkMarkersAt(std::string_view line, std::size_t space, MarkerPositions& found) {
  if (space + 1 >= line.size()) return;
  switch (line[space + 1]) {
    case 'A': noteMarker(line, space, AUTH_MARKER, found.auth); break;
    case 'U': noteMarker(line, space, UNSECURED_MARKER, found.unsecured); break;
    case 'P': noteMarker(line, space, POLL_MARKER, found.poll); break;
    case 'R': noteMarker(line, space, RECEIVING_MARKER, found.receiving); break;
    case 'S': noteMarker(line, space, SENDING_MARKER, found.sending); break;
    default: break;
  }
}

}  // namespace

namespace {

// The spaces among the sixteen positions from `p` that are followed by the first letter of a
// marker; reads p[0] to p[16].
bytescan::Lanes markerCandidates(const char* p) {
  using namespace bytescan;
  const Lanes next = load(p + 1);
  return equal(load(p), ' ') &
         (equal(next, 'A') | equal(next, 'U') | equal(next, 'P') | equal(next, 'R') | equal(next, 'S'));
}

inline void checkCandidates(std::string_view line, std::size_t base, bytescan::Lanes candidates,
                            MarkerPositions& found) {
  bytescan::forEachSet(candidates, [&](unsigned lane) { checkMarkersAt(line, base + lane, found); });
}

}  // namespace

MarkerPositions findMarkers(std::string_view line) {
  // Every marker is a space followed by one of five capitals: sixteen positions at a time, find
  // the spaces so followed, and compare whole markers only there.
  using namespace bytescan;
  MarkerPositions found;
  const std::size_t size = line.size();
  if (size > WIDTH) {
    std::size_t at = 0;
    for (; size - at > WIDTH; at += WIDTH) checkCandidates(line, at, markerCandidates(line.data() + at), found);
    // The last positions again from the line's last seventeen bytes, without the lanes done.
    if (at + 1 < size) {
      const std::size_t base = size - WIDTH - 1;
      Lanes candidates = markerCandidates(line.data() + base);
      for (std::size_t lane = 0; lane < at - base; ++lane) candidates[lane] = 0;
      checkCandidates(line, base, candidates, found);
    }
  } else if (size > 1) {
    // A short line, from a copy padded with bytes that match nothing.
    char padded[2 * WIDTH] = {};
    std::memcpy(padded, line.data(), size);
    checkCandidates(line, 0, markerCandidates(padded), found);
  }
  return found;
}

std::string_view extractNodeAddress(std::string_view line, std::size_t markerPosition, std::size_t markerLength) {
  std::string_view node = trimSpaces(textFrom(line, markerPosition + markerLength + 1));
  node = node.substr(0, node.find('@'));
  return node.substr(0, node.find(' '));
}

std::string_view lookupMonthNumber(std::string_view line, std::string_view monthField) {
  std::string_view name = textLeft(line, MonthTable::ENTRY_WIDTH);
  for (std::size_t i = 1; i <= MonthTable::ENTRY_COUNT; ++i) {
    if (name == MonthTable::name(i)) return MonthTable::number(i);
  }
  return monthField;
}

void composeSessionKey(std::string_view node, std::string_view monthField, std::string_view line, std::string& key) {
  key.assign(node);
  key += ' ';
  key.append(monthField);
  key.append(textMid(line, 4, 3));
}

void extractByteCount(std::string_view line, std::string& count) {
  count.clear();
  std::size_t open = findCountOpening(line);
  if (open != 0) {
    std::string_view text = trimSpaces(textFrom(line, open + 1));
    if (std::size_t close = findCountClose(text)) text = text.substr(0, close - 1);
    if (!text.empty()) {
      count += text.front();
      for (char c : text.substr(1)) {
        if (c != THOUSANDS_SEPARATOR) count += c;
      }
    }
  }
  if (count.empty()) count.push_back('0');  // (assigning "0" trips a false GCC 12 -Wrestrict)
}

}  // namespace tallyrep
