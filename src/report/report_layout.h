// The layout of the report: the widths of the columns of its rows, which the header box above
// them, the rows and their closing border share, and the masks of the rows' numbers.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallyrep::layout {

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
inline constexpr std::size_t WIDTH = 1 + ADDRESS_WIDTH + 1 + DATE_WIDTH + 1 + FILES_SENT_WIDTH + 1 + BYTES_SENT_WIDTH +
                                     1 + FILES_RECEIVED_WIDTH + 1 + BYTES_RECEIVED_WIDTH + 1 + SHARE_WIDTH + 1;
static_assert(WIDTH == 70);

// File counts and scaled byte counts, each followed in a row by its unit or nothing; the share,
// followed by "%".
inline constexpr std::string_view COUNT_MASK = "###,###";
inline constexpr std::string_view SHARE_MASK = "###.#";
static_assert(SHARE_MASK.size() + 1 == SHARE_WIDTH);

}  // namespace tallyrep::layout
