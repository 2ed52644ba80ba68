// The end of the report: the box of the five grand totals and the closing line.
#pragma once

#include "common/sums.h"
#include "run/line_writer.h"

namespace tallyrep {

void writeTotalsBox(LineWriter& report, const GrandTotals& totals);
void writeTrailer(LineWriter& report);

}  // namespace tallyrep
