// The files of a run, all relative to the board home (the current directory). '\' is the
// directory separator of these names on every platform; the platform layer translates it.
#pragma once

#include <string_view>

namespace tallyrep {

inline constexpr std::string_view RAW_RECORDS_FILE = "Tallyrep1.txt";
inline constexpr std::string_view SORTED_RECORDS_FILE = "Tallyrep2.txt";
inline constexpr std::string_view REPORT_FILE = "Tallyrep.Rpt";
// The new report is written here and renamed over REPORT_FILE only when it is complete.
inline constexpr std::string_view REPORT_TEMP_FILE = "Tallyrep.Rpt.tmp";
// Sorted run files of a sort too large for its memory budget: this prefix and a number.
inline constexpr std::string_view SORT_STEP_SORTED_RUN_PREFIX = "Tallyrep2.r";
// Sorted run files of the node table when its memory budget is spent: this prefix and a number.
inline constexpr std::string_view NODE_TABLE_SORTED_RUN_PREFIX = "Tallyrep3.";

}  // namespace tallyrep
