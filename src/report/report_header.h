// The report header: version, title and date, the period the logs cover, the centred command
// text, and the box that heads the rows.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/process.h"
#include "report/report_layout.h"
#include "run/line_writer.h"

namespace tallyrep {

// The spaces in front of a command text of `textLength` characters on its header line:
// (W - L) / 2 - 1 for the rows' width W (70), rounded to nearest with a half going to the even
// side, none when that is not above 0. 34 for an empty text, 28 for 13 characters, none from 67
// characters on.
constexpr std::size_t centringSpaces(std::size_t textLength) {
  // (W - L) / 2 - 1 = (W - 2 - L) / 2.
  if (textLength + 2 >= layout::WIDTH) return 0;
  const std::size_t twice = layout::WIDTH - 2 - textLength;
  if (twice == 1) return 0;  // 0.5 rounds to 0
  std::size_t spaces = twice / 2;
  if (twice % 2 == 1 && spaces % 2 == 1) ++spaces;
  return spaces;
}

// Writes the thirteen header lines: an empty line, version, title and `today` as MM-DD-YYYY;
// an empty line; the period "From  <firstStamp>  to  <lastStamp>" (empty stamps printed as
// they are); an empty line; `commandTail` centred (an overlong one whole, from column 1); two
// empty lines; the four lines of the box that heads the rows; an empty line.
void writeReportHeader(LineWriter& report, std::string_view firstStamp, std::string_view lastStamp,
                       std::string_view commandTail, const platform::LocalDate& today);

}  // namespace tallyrep
