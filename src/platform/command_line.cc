/*
 * Cuts a command line by position alone; the result points into the caller's text, which must
 * outlive it.
 */
#include "platform/command_line.h"

namespace tallyrep::platform {

std::string_view commandTailOf(std::string_view commandLine) {
  std::size_t nameEnd;
  if (!commandLine.empty() && commandLine.front() == '"') {
    nameEnd = commandLine.find('"', 1);
    // Incrementing npos would wrap it to 0, and the whole line would come back as the tail.
    if (nameEnd != std::string_view::npos) ++nameEnd;
  } else {
    nameEnd = commandLine.find(' ');
  }
  if (nameEnd == std::string_view::npos) return {};
  std::string_view tail = commandLine.substr(nameEnd);
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  return tail;
}

}  // namespace tallyrep::platform
