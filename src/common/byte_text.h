// Byte-string helpers with the program's conventions: positions are 1-based, a search gives 0
// when the text is absent, taking from past the end gives an empty text, and trimming strips
// the space character (0x20) only.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallyrep {

// 1-based position of the first occurrence of `what` in `text` at or after `start`; 0 if none.
inline std::size_t findText(std::string_view text, std::string_view what, std::size_t start = 1) {
  if (start == 0) start = 1;
  if (start - 1 > text.size()) return 0;
  std::size_t at = text.find(what, start - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

// The characters from 1-based position `from` to the end; empty when `from` is past the end.
inline std::string_view textFrom(std::string_view text, std::size_t from) {
  if (from == 0) from = 1;
  return from - 1 >= text.size() ? std::string_view() : text.substr(from - 1);
}

// At most `length` characters from 1-based position `from`.
inline std::string_view textMid(std::string_view text, std::size_t from, std::size_t length) {
  return textFrom(text, from).substr(0, length);
}

// The first `length` characters, or all of them when the text is shorter.
inline std::string_view textLeft(std::string_view text, std::size_t length) { return text.substr(0, length); }

inline std::string_view trimLeadingSpaces(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

inline std::string_view trimTrailingSpaces(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

inline std::string_view trimSpaces(std::string_view text) { return trimTrailingSpaces(trimLeadingSpaces(text)); }

}  // namespace tallyrep
