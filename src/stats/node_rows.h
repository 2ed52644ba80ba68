// The report's rows: one line per finished node group, standing under the columns of the
// header box (report/report_layout.h), and the border that closes them.
#pragma once

#include <cstdint>
#include <optional>

#include "common/sums.h"
#include "run/line_writer.h"

namespace tallyrep {

/// A byte count as a row shows it: in bytes (unit ' '), thousands ('k') or millions ('M').
struct ScaledBytes {
  std::int64_t value = 0;
  char unit = ' ';
};

// Divides by 1000 while the value is above 999, at most twice, rounding each step to the
// nearest integer with ties to even: 999,500 gives 1,000 k and then 1 M, 1,499,999 gives
// 1,500 k and then 2 M. Values of 999 or less (negative ones too) are returned unscaled.
ScaledBytes scaleBytes(std::int64_t bytes);

// The group's share of all bytes in percent, rounded down to a tenth: the quotient and then
// its product with 1000 are each rounded to nearest in extended precision (64-bit
// significand), the product is rounded down to an integer and divided by 10. No share when
// totalBytes is 0.
//
// The group's bytes are its bytes received and sent, added exactly (a node may pass the 64-bit
// range with the two together) and rounded to the 64-bit significand, as the quotient then is.
std::optional<double> sharePercent(std::int64_t bytesReceived, std::int64_t bytesSent, std::int64_t totalBytes);

// Writes one row and its line end. Columns: address from 2 (padded to 14), date from 16, then
// files and scaled bytes sent, files and scaled bytes received through "###,###" with their
// units, and the share through "###.#" with "%" when it is above 0. Too long an address or a
// date that is not 6 characters shifts the rest of the row; nothing is cut.
void writeNodeRow(LineWriter& report, const NodeStats& group, std::int64_t totalBytes);

// One empty line, then the rows' closing border.
void writeClosingBorder(LineWriter& report);

}  // namespace tallyrep
