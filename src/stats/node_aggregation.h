// Node aggregation: reads the sorted transfer records, groups adjacent records of one node
// address, writes one table row per group and the table's closing border, and fills the
// totals files, bytesSent and bytesReceived. Holds one group at a time.
#pragma once

#include "common/records.h"
#include "run/line_reader.h"
#include "run/line_writer.h"

namespace tallyrep {

void aggregateNodes(LineReader& sorted, LineWriter& report, GrandTotals& totals);

}  // namespace tallyrep
