// The log scan passes on two threads: each log is cut at a line end near its middle when it
// is large, and the stretches (the server log's, then the poll log's) are scanned by two
// workers, each into its own node table, then joined in log order into what one pass after
// the other would have found. A stretch that needs what the lines before it leave is scanned
// again in sequence at the join.
#pragma once

#include <cstdint>

#include "extract/log_scan.h"
#include "extract/transfer_record.h"
#include "run/failure_log.h"
#include "stats/node_table.h"

namespace tallyrep {

// Logs smaller than this are not cut: a second stretch would not pay for itself.
inline constexpr std::uint64_t DEFAULT_SPLIT_SIZE = 4 * 1024 * 1024;

struct StretchScan {
  PassFindings found;
  // A 0x1A ended a log before a later stretch of it, whose transfers the tables hold but the
  // log does not: the report must be made another way.
  bool tablesSpoiled = false;
};

// Scans both logs into the workers' tables `first` and `second`, which each worker orders when
// it is done, and `joined`, which gets what the join adds (transfers held back, stretches
// scanned again); read failures are noted, once per log.
StretchScan scanLogsInStretches(NodeTable& first, NodeTable& second, NodeTable& joined, std::uint64_t splitSize,
                                FailureLog& failures);

}  // namespace tallyrep
