#include "extract/log_line_fields.h"

#include "common/byte_text.h"
#include "common/byte_scan.h"

#include <array>
#include <cstdint>

namespace tallyrep {

namespace {

constexpr std::string_view COUNT_OPEN = "(";
constexpr std::string_view COUNT_CLOSE = " bytes)";
constexpr char THOUSANDS_SEPARATOR = ',';

// The position of the first " bytes)" in `line` from `from` on, or npos. A ")" is rare in a
// log line, so look at each one and at the six bytes before it.
std::size_t findCountClose(std::string_view line, std::size_t from) {
  constexpr std::size_t WORD = COUNT_CLOSE.size() - 1;  // " bytes" before the ")"
  for (std::size_t at = line.find(')', from + WORD); at != std::string_view::npos; at = line.find(')', at + 1)) {
    if (bytescan::sameBytes(line.data() + at - WORD, COUNT_CLOSE.data(), WORD)) return at - WORD;
  }
  return std::string_view::npos;
}

// Three bytes as one number, so that a month name is compared at once.
constexpr std::uint32_t packedName(const char* name) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16;
}

constexpr std::array<std::uint32_t, months::ENTRY_COUNT> MONTH_NAMES = [] {
  std::array<std::uint32_t, months::ENTRY_COUNT> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = packedName(months::name(i + 1).data());
  return names;
}();

}  // namespace

std::string_view extractNodeAddress(std::string_view line, std::size_t markerPosition, std::size_t markerLength) {
  std::string_view node = trimSpaces(textFrom(line, markerPosition + markerLength + 1));
  node = node.substr(0, node.find('@'));
  return node.substr(0, node.find(' '));
}

std::size_t monthEntryOf(std::string_view line) {
  if (line.size() < months::ENTRY_WIDTH) return 0;
  const std::uint32_t name = packedName(line.data());
  for (std::size_t i = 0; i < MONTH_NAMES.size(); ++i) {
    if (name == MONTH_NAMES[i]) return i + 1;
  }
  return 0;
}

void appendSessionKey(std::string_view node, std::string_view monthField, std::string_view line, std::string& out) {
  out.append(node);
  out += ' ';
  out.append(monthField);
  out.append(textMid(line, 4, 3));
}

void appendByteCount(std::string_view line, std::string& out) {
  const std::size_t from = out.size();
  // The "(" that opens the count: the last one before the first " bytes)", or else the first.
  const std::size_t close = findCountClose(line, 0);
  std::size_t open = close == std::string_view::npos || close == 0 ? std::string_view::npos : line.rfind(COUNT_OPEN, close - 1);
  if (open == std::string_view::npos) open = line.find(COUNT_OPEN);
  if (open != std::string_view::npos) {
    // The text after it without its leading spaces, up to the first " bytes)" in it; without
    // one, to the end of the line less its trailing spaces.
    std::size_t begin = open + 1;
    while (begin < line.size() && line[begin] == ' ') ++begin;
    std::size_t end = close != std::string_view::npos && close >= begin ? close : findCountClose(line, begin);
    if (end == std::string_view::npos) {
      end = line.size();
      while (end > begin && line[end - 1] == ' ') --end;
    }
    if (begin < end) {
      out.resize(from + (end - begin));
      char* to = out.data() + from;
      *to++ = line[begin];  // (a comma there stays)
      for (std::size_t at = begin + 1; at < end; ++at) {
        *to = line[at];
        to += line[at] != THOUSANDS_SEPARATOR;
      }
      out.resize(static_cast<std::size_t>(to - out.data()));
    }
  }
  if (out.size() == from) out.push_back('0');
}

}  // namespace tallyrep
