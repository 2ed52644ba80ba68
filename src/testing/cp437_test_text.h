// For tests: turns report text written in UTF-8 (as it reads on screen) into the code page
// 437 bytes the program writes, so expected lines can be written the way they look.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyrep::testing {

inline std::string cp437(std::string_view utf8) {
  struct Box {
    char32_t codePoint;
    char byte;
  };
  static constexpr Box BOXES[] = {
      {U'│', '\xB3'}, {U'┤', '\xB4'}, {U'╖', '\xB7'}, {U'╜', '\xBD'}, {U'┬', '\xC2'},
      {U'├', '\xC3'}, {U'─', '\xC4'}, {U'┼', '\xC5'}, {U'╨', '\xD0'}, {U'╥', '\xD2'},
      {U'╙', '\xD3'}, {U'╓', '\xD6'}, {U'╘', '\xD4'}, {U'═', '\xCD'}, {U'╛', '\xBE'},
  };
  std::string bytes;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      ++at;
      continue;
    }
    // Box characters are all three-byte sequences.
    if ((lead & 0xF0) != 0xE0 || at + 2 >= utf8.size()) throw std::invalid_argument("cp437: not a box character");
    const char32_t codePoint = ((lead & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[at + 1]) & 0x3F) << 6) |
                               (static_cast<unsigned char>(utf8[at + 2]) & 0x3F);
    bool found = false;
    for (const Box& box : BOXES) {
      if (box.codePoint == codePoint) {
        bytes += box.byte;
        found = true;
      }
    }
    if (!found) throw std::invalid_argument("cp437: not a box character");
    at += 3;
  }
  return bytes;
}

}  // namespace tallyrep::testing
