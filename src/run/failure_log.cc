/*
 * Turns failures and warnings into finished lines on arrival, dropping repeats by linear search,
 * and keeps them until print.
 */
#include "run/failure_log.h"

#include <algorithm>

namespace tallyrep {

void FailureLog::note(std::string_view action, std::string_view name, std::string_view reason) {
  std::string path = platform::nativePath(name);
  // Only the path counts: after a failed "write", a failed "delete" of the same file is dropped.
  if (std::find(names_.begin(), names_.end(), path) != names_.end()) return;
  messages_.push_back("tallyrep: cannot " + std::string(action) + " " + path + ": " + std::string(reason));
  // Moved last, because the message above still reads path.
  names_.push_back(std::move(path));
}

void FailureLog::warn(std::string_view what) {
  std::string message = "tallyrep: " + std::string(what);
  // Compares the whole text, so differing warnings about one file all stay.
  if (std::find(warnings_.begin(), warnings_.end(), message) == warnings_.end()) warnings_.push_back(std::move(message));
}

void FailureLog::print(std::ostream& out) const {
  for (const std::string& message : warnings_) out << message << '\n';
  for (const std::string& message : messages_) out << message << '\n';
  out.flush();
}

}  // namespace tallyrep
