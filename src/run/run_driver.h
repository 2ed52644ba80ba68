// The run driver: one report, made once, from the board home (the current directory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "run/log_stretches.h"
#include "stats/node_table.h"

namespace tallyrep {

// What a run may hold in memory.
struct RunLimits {
  // For each of the two node tables; 0 sends every run that finds a transfer the long way.
  std::size_t nodeTableBudget = DEFAULT_NODE_TABLE_BUDGET;
  // Logs of this size or more are scanned in two stretches.
  std::uint64_t splitSize = DEFAULT_SPLIT_SIZE;
};

// Makes the report once. The log scan passes, on two threads and in stretches of the logs,
// sum the transfers into two node tables (which write sorted runs beside the report when
// their budget is spent), from which the report's rows come. When the tables cannot give them exactly (a byte
// sum whose saturation depends on the order of the records, or a 0x1A that ended a log before
// a stretch the tables already hold), the run starts over the long
// way: the scan passes write one record per transfer into the raw work file, the sort step
// sorts it into the sorted work file, and node aggregation reads that. Work files are deleted
// at the end. The new report replaces Tallyrep.Rpt only when every phase succeeded; otherwise
// the old report is left as it was. Returns the exit status: 0 when the new report is in
// place, 1 when it is not (each failure then has one line on `errors`).
int runReport(std::string_view commandTail, std::ostream& errors, const RunLimits& limits = RunLimits());

}  // namespace tallyrep
