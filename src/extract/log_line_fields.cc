#include "extract/log_line_fields.h"

#include "common/byte_text.h"
#include "common/records.h"
#include "common/word_scan.h"

namespace tallyrep {

namespace {

constexpr std::string_view COUNT_OPEN = "(";
constexpr std::string_view COUNT_CLOSE = " bytes)";
constexpr char THOUSANDS_SEPARATOR = ',';

// 1-based position of the "(" that opens the byte count, or 0 when the line has none.
std::size_t findCountOpening(std::string_view line) {
  std::size_t close = findText(line, COUNT_CLOSE);
  if (close > 1) {
    std::size_t before = line.rfind(COUNT_OPEN, close - 2);
    if (before != std::string_view::npos) return before + 1;
  }
  return findText(line, COUNT_OPEN);
}

// Records `at` (0-based) as the position of `marker` when the line holds it there and no
// earlier occurrence was found.
void noteMarker(std::string_view line, std::size_t at, std::string_view marker, std::size_t& position) {
  if (position == 0 && line.substr(at, marker.size()) == marker) position = at + 1;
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

MarkerPositions findMarkers(std::string_view line) {
  // Every marker is a space and a capital letter: look at each space of the line, eight bytes
  // at a time, and compare whole markers only where the letter fits.
  MarkerPositions found;
  const char* const begin = line.data();
  std::size_t at = 0;
  while (line.size() - at >= 8) {
    const std::uint64_t spaces = wordscan::bytesEqual(wordscan::load(begin + at), ' ');
    if (spaces == 0) {
      at += 8;
      continue;
    }
    at += wordscan::firstMarked(spaces);
    checkMarkersAt(line, at, found);
    ++at;
  }
  for (; at < line.size(); ++at) {
    if (line[at] == ' ') checkMarkersAt(line, at, found);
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
    if (std::size_t close = findText(text, COUNT_CLOSE)) text = text.substr(0, close - 1);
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
