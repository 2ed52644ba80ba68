// The sort step: the raw transfer records, in log order, become the sorted work file, in
// which every record of one node stands next to the others, in date order.
//
// The order is plain byte order of whole lines (as LC_ALL=C sort): every line is kept exactly
// once, an empty line comes first, and every line ends with CR LF. The sort works inside the
// program, in a bounded amount of memory: input that does not fit the budget is sorted in
// sorted run files written beside the work files and merged (sorted_runs.h). Only reports that
// depend on the order of the records come this way, so the sort is plain rather than fast.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/file_system.h"
#include "run/sorted_runs.h"

namespace tallyrep {

inline constexpr std::size_t DEFAULT_SORT_BUDGET = 16 * 1024 * 1024;

// Sorts the lines of `inputName` into `outputName`, which is created or emptied first. Sorted
// run files, when it needs them, are named by `sortedRunNames`, whose owner deletes them. Fails
// with the first file that failed.
[[nodiscard]] platform::FileOutcome sortLines(std::string_view inputName, std::string_view outputName,
                                              std::size_t memoryBudget, SortedRunNames& sortedRunNames,
                                              std::size_t mergeWidth = MAX_MERGE_WIDTH);

// RAW_RECORDS_FILE into SORTED_RECORDS_FILE.
[[nodiscard]] platform::FileOutcome runSortStep(SortedRunNames& sortedRunNames,
                                                std::size_t memoryBudget = DEFAULT_SORT_BUDGET,
                                                std::size_t mergeWidth = MAX_MERGE_WIDTH);

}  // namespace tallyrep
