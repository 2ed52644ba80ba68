// The run driver: one report, made once, from the board home (the current directory).
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "extract/log_scan.h"
#include "run/sort_step.h"
#include "run/sorted_runs.h"
#include "stats/node_table.h"

namespace tallyrep {

/// What a run may use.
struct RunLimits {
  // The node table's memory; 0 makes every report with a transfer from the sorted records.
  std::size_t nodeTableBudget = DEFAULT_NODE_TABLE_BUDGET;
  ScanOptions scan;
  // How many sorted run files one merge reads at once, at most.
  std::size_t mergeWidth = MAX_MERGE_WIDTH;
  // The sort step's memory.
  std::size_t sortBudget = DEFAULT_SORT_BUDGET;
};

// Makes the report once. The log scan sums the transfers into the node table (which writes
// sorted run files beside the report when its budget is spent), from which the report's rows
// come. When the node table cannot give them exactly (byte sums whose saturation could depend on the
// order of the records), the logs are scanned again into the records path: one record per transfer
// in the raw work file, sorted by the sort step into the sorted work file, which node
// aggregation reads. Work files are deleted at the end. The new report replaces Tallyrep.Rpt
// only when every phase succeeded; otherwise the old report is left as it was. Returns the
// exit status: 0 when the new report is in place, 1 when it is not (each failure then has
// one line on `errors`).
int runReport(std::string_view commandTail, std::ostream& errors, const RunLimits& limits = RunLimits());

// The whole program: keeps the console's keys from stopping it, takes the command-line text,
// makes the report on standard error's behalf and returns the exit status (255 after a fatal
// internal error).
int runProgram(int argc, char** argv, const RunLimits& limits = RunLimits());

}  // namespace tallyrep
