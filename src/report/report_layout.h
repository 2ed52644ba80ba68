// The layout of the report, defined once: the width of each column of its rows, which the
// header box above them, the rows and their closing border share; the masks of the rows'
// numbers; where the title line, the totals box and the trailer stand, all from the rows'
// width; and the code page 437 box characters everything is drawn with.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallyrep::layout {

// The room that `used` characters leave in `width`. Evaluated only while compiling: a layout in
// which they do not fit (a column narrower than its mask, a text wider than its line) does not
// compile, since a throw is no constant expression.
consteval std::size_t roomLeft(std::size_t width, std::size_t used) {
  if (used > width) throw "the layout does not fit";
  return width - used;
}

// The width of each column between the box's separators, left to right: node address, last
// date, files and bytes sent, files and bytes received, share of all bytes.
inline constexpr std::size_t ADDRESS_WIDTH = 13;
inline constexpr std::size_t DATE_WIDTH = 6;
inline constexpr std::size_t FILES_SENT_WIDTH = 9;
inline constexpr std::size_t BYTES_SENT_WIDTH = 10;
inline constexpr std::size_t FILES_RECEIVED_WIDTH = 9;
inline constexpr std::size_t BYTES_RECEIVED_WIDTH = 9;
inline constexpr std::size_t SHARE_WIDTH = 6;

// The rows' whole width: the columns, a separator between each two and an edge on either side.
// The title line, the totals box and the trailer are placed within it.
inline constexpr std::size_t WIDTH = 1 + ADDRESS_WIDTH + 1 + DATE_WIDTH + 1 + FILES_SENT_WIDTH + 1 + BYTES_SENT_WIDTH +
                                     1 + FILES_RECEIVED_WIDTH + 1 + BYTES_RECEIVED_WIDTH + 1 + SHARE_WIDTH + 1;
static_assert(WIDTH == 70);

// File counts and scaled byte counts, each followed in a row by its unit or nothing; the share,
// followed by "%".
inline constexpr std::string_view COUNT_MASK = "###,###";
inline constexpr std::string_view SHARE_MASK = "###.#";
static_assert(SHARE_MASK.size() + 1 == SHARE_WIDTH);

// The totals box, centred under the rows (a spare column going to the left): its width inside
// its edges, the spaces between its left edge and its labels, and the column inside it where
// its numbers end (a number wider than its mask pushes the rest of its line to the right).
inline constexpr std::size_t TOTALS_INNER_WIDTH = 45;
inline constexpr std::size_t TOTALS_LABEL_INDENT = 4;
inline constexpr std::size_t TOTALS_NUMBER_END = 38;
inline constexpr std::size_t TOTALS_INDENT = (roomLeft(WIDTH, 1 + TOTALS_INNER_WIDTH + 1) + 1) / 2;
inline constexpr std::size_t TOTALS_AFTER_NUMBER = roomLeft(TOTALS_INNER_WIDTH, TOTALS_NUMBER_END);

// A text centred in the rows' width, a spare column going to the right: the spaces before it.
consteval std::size_t centredIndent(std::string_view text) { return roomLeft(WIDTH, text.size()) / 2; }

// The box characters, as the code page 437 bytes the report holds.
inline constexpr char EDGE = '\xB3';           // │
inline constexpr char RULE = '\xC4';           // ─
inline constexpr char TOP_LEFT = '\xD6';       // ╓
inline constexpr char TOP_SPLIT = '\xD2';      // ╥
inline constexpr char TOP_RIGHT = '\xB7';      // ╖
inline constexpr char BOTTOM_LEFT = '\xD3';    // ╙
inline constexpr char BOTTOM_SPLIT = '\xD0';   // ╨
inline constexpr char BOTTOM_RIGHT = '\xBD';   // ╜
inline constexpr char CAPTION_START = '\xC3';  // ├
inline constexpr char CAPTION_SPLIT = '\xC5';  // ┼
inline constexpr char CAPTION_END = '\xB4';    // ┤
inline constexpr char LABEL_SPLIT = '\xC2';    // ┬
inline constexpr char CLOSING_LEFT = '\xD4';   // ╘
inline constexpr char DOUBLE_RULE = '\xCD';    // ═
inline constexpr char CLOSING_RIGHT = '\xBE';  // ╛

}  // namespace tallyrep::layout
