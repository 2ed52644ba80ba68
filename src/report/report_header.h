// The report header: version, title and date, the period the logs cover, the centred command
// text, and the box that heads the rows.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/process.h"
#include "run/line_writer.h"

namespace tallyrep {

// The spaces in front of a command text of `textLength` characters on its header line:
// (70 - L) / 2 - 1, rounded to nearest with a half going to the even side, none when that is
// not above 0. 34 for an empty text, 28 for 13 characters, none from 67 characters on.
std::size_t centringSpaces(std::size_t textLength);

// Writes the thirteen header lines: an empty line, version, title and `today` as MM-DD-YYYY;
// an empty line; the period "From  <firstStamp>  to  <lastStamp>" (empty stamps printed as
// they are); an empty line; `commandTail` centred (an overlong one whole, from column 1); two
// empty lines; the four lines of the box that heads the rows; an empty line.
void writeReportHeader(LineWriter& report, std::string_view firstStamp, std::string_view lastStamp,
                       std::string_view commandTail, const platform::LocalDate& today);

}  // namespace tallyrep
