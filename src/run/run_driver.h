// The run driver: one report, made once, from the board home (the current directory).
#pragma once

#include <ostream>
#include <string_view>

namespace tallyrep {

// Runs every phase once: the log scan passes into the raw work file, the sort into the sorted
// work file, the report from the sorted file, then deletes the work files. The new report
// replaces Tallyrep.Rpt only when every phase succeeded; otherwise the old report is left as
// it was. Returns the exit status: 0 when the new report is in place, 1 when it is not (each
// failure then has one line on `errors`).
int runReport(std::string_view commandTail, std::ostream& errors);

}  // namespace tallyrep
