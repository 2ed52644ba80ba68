// The failures of one run of tallyrep, one line each, for standard error. Only the driver holds
// one: the parts of a run hand their failures up, and the driver notes them here. A file is
// named once: the first failure on it is the one the sysop needs, and what follows from it only
// repeats it. Warnings (what the report was made in spite of) come first, each once; they are
// no failure.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tallyrep {

/// The failures and warnings of one run of tallyrep, for standard error.
class FailureLog {
 public:
  // Notes "tallyrep: cannot <action> <file>: <reason>" unless the file was named already.
  void note(std::string_view action, std::string_view name, std::string_view reason);
  // The same, when `failure` holds one.
  void note(std::string_view action, std::string_view name, const platform::Outcome& failure) {
    if (failure) note(action, name, failure->reason);
  }
  void note(const platform::FileOutcome& failure) {
    if (failure) note(failure->action, failure->name, failure->error.reason);
  }
  void note(const std::vector<platform::FileFailure>& failures) {
    for (const platform::FileFailure& failure : failures) note(failure.action, failure.name, failure.error.reason);
  }

  // Notes "tallyrep: <what>" unless it is noted already.
  void warn(std::string_view what);
  const std::vector<std::string>& warnings() const { return warnings_; }

  bool empty() const { return messages_.empty(); }
  const std::vector<std::string>& messages() const { return messages_; }
  void print(std::ostream& out) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> messages_;
  std::vector<std::string> warnings_;
};

}  // namespace tallyrep
