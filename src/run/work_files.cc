#include "run/work_files.h"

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

}  // namespace

bool isWorkFileName(std::string_view name) {
  if (name == RAW_RECORDS_FILE || name == SORTED_RECORDS_FILE) return true;
  if (name.starts_with(SORT_RUN_PREFIX)) return isNumber(name.substr(SORT_RUN_PREFIX.size()));
  if (!name.starts_with(TABLE_RUN_PREFIX)) return false;
  std::string_view number = name.substr(TABLE_RUN_PREFIX.size());
  // Earlier versions kept a table a letter each.
  if (!number.empty() && (number.front() == 'a' || number.front() == 'b' || number.front() == 'c')) {
    number.remove_prefix(1);
  }
  return isNumber(number);
}

void deleteWorkFiles(FailureLog& failures) {
  std::vector<std::string> names;
  // Every work file's name begins with the same word.
  if (auto failure = platform::namesStartingWith("Tallyrep", names)) {
    failures.note("read", ".", failure);
    return;
  }
  for (const std::string& name : names) {
    if (isWorkFileName(name)) failures.note("delete", name, platform::deleteFile(name));
  }
}

}  // namespace tallyrep
