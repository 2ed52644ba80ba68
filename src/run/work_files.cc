#include "run/work_files.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "run/run_files.h"

namespace tallyrep {

namespace {

// Whether `text` is one or more decimal digits.
bool isNumber(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `name` is one a run of tallyrep makes for its work.
bool isWorkFileName(std::string_view name) {
  if (name == RAW_RECORDS_FILE || name == SORTED_RECORDS_FILE) return true;
  for (const std::string_view prefix : {SORT_STEP_SORTED_RUN_PREFIX, NODE_TABLE_SORTED_RUN_PREFIX}) {
    if (name.starts_with(prefix)) return isNumber(name.substr(prefix.size()));
  }
  return false;
}

}  // namespace

std::vector<platform::FileFailure> deleteWorkFiles() {
  std::vector<std::string> names;
  // Every work file's name begins with the same word.
  if (auto failure = platform::namesStartingWith("Tallyrep", names)) return {{"read", ".", *failure}};
  std::vector<platform::FileFailure> failures;
  for (const std::string& name : names) {
    if (!isWorkFileName(name)) continue;
    if (auto failure = platform::deleteFile(name)) failures.push_back({"delete", name, *failure});
  }
  return failures;
}

}  // namespace tallyrep
