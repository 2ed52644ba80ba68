#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace tallyrep::platform {
namespace {

TEST(CommandLine, CommandTailOfCutsTheProgramNameAndTheSpacesAfterIt) {
  struct Case {
    std::string_view commandLine;
    std::string_view tail;
  };
  const Case cases[] = {
      {"tallyrep", ""},
      {"tallyrep ", ""},
      {"", ""},
      {"tallyrep Example Board", "Example Board"},
      {"tallyrep    Example  Board  ", "Example  Board  "},
      {"C:\\fido\\tallyrep.exe x", "x"},
      // A quoted name may hold spaces and ends at its closing quote, even with no space after.
      {"\"C:\\Program Files\\tallyrep.exe\" Example Board", "Example Board"},
      {"\"C:\\Program Files\\tallyrep.exe\"", ""},
      {"\"tally\"rep.exe Board", "rep.exe Board"},
      {"\"C:\\Program Files\\tallyrep.exe Board", ""},  // the closing quote is missing
      // Quotes and tabs in the arguments are text like any other.
      {"tallyrep \"Example Board\"", "\"Example Board\""},
      {"tallyrep \tBoard", "\tBoard"},
      {"tallyrep\tBoard x", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandTailOf(c.commandLine), c.tail) << c.commandLine;
}

}  // namespace
}  // namespace tallyrep::platform
