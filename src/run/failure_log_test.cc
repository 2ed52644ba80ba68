#include "run/failure_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tallyrep {
namespace {

TEST(FailureLog, NamesEachFileOnceWithItsFirstFailure) {
  const std::string rawRecords = platform::nativePath("Tallyrep1.txt");
  const std::string report = platform::nativePath("Tallyrep.Rpt.tmp");
  FailureLog failures;
  failures.note("write", "Tallyrep1.txt", "No space left on device");
  // What follows from the first failure only repeats it, in other words.
  failures.note("write", "Tallyrep1.txt", "Bad file descriptor");
  failures.note("delete", "Tallyrep1.txt", "Input/output error");
  failures.note("create", "Tallyrep.Rpt.tmp", "Permission denied");
  failures.note("read", "logs\\server_binkp.log", std::nullopt);  // no failure: nothing noted

  // The failures a part of the run hands up, for the files not named yet.
  const platform::SystemError error{5, "Input/output error"};
  const std::vector<platform::FileFailure> handedUp = {{"delete", "Tallyrep.Rpt.tmp", error},
                                                       {"delete", "Tallyrep3.1", error}};
  failures.note(handedUp);
  failures.note(platform::FileOutcome(handedUp[1]));

  failures.warn("logs/fidopoll.log: line 7 is longer than 4 MiB");
  failures.warn("logs/fidopoll.log: line 7 is longer than 4 MiB");

  const std::vector<std::string> expected = {
      "tallyrep: cannot write " + rawRecords + ": No space left on device",
      "tallyrep: cannot create " + report + ": Permission denied",
      "tallyrep: cannot delete " + platform::nativePath("Tallyrep3.1") + ": Input/output error",
  };
  EXPECT_EQ(failures.messages(), expected);
  const std::string warning = "tallyrep: logs/fidopoll.log: line 7 is longer than 4 MiB";
  EXPECT_EQ(failures.warnings(), std::vector<std::string>{warning});

  // Warnings first: they are what the report, if any, was made in spite of.
  std::ostringstream printed;
  failures.print(printed);
  EXPECT_EQ(printed.str(), warning + "\n" + expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n");
}

}  // namespace
}  // namespace tallyrep
