// The command tails that ask for a text instead of a report, and those that only look like them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::runTallyrep;
using testing::TempDir;
using Names = std::vector<std::string>;

// Both texts must come without reading or clearing anything. The home holds a log, an old report
// and a leftover work file, so a run that went on to build a report would change one of the last
// two or add an entry.
TEST(HelpVersion, TheExactTailPrintsItsTextAndTouchesNoFile) {
  struct Case {
    const char* tail;
    std::vector<std::string> parts;  // what the text must hold, in order
  };
  const Case cases[] = {
      {"--help",
       {"Usage: tallyrep [TEXT...]\n", "server_binkp.log", "fidopoll.log", "Tallyrep.Rpt", "home directory",
        "man tallyrep"}},
      {"--version", {"tallyrep " TALLYREP_VERSION "\n" TALLYREP_COPYRIGHT "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    // A fresh home for each case, so what one run leaves cannot satisfy or spoil the next.
    TempDir home;
    home.write("logs/server_binkp.log", "+ 09 Mar 23:46:00 [1] Authenticating 2:250/1@fidonet\n");
    home.write("Tallyrep.Rpt", "the last report\r\n");
    home.write("Tallyrep1.txt", "a killed run's records\r\n");
    auto result = runTallyrep(home.path(), {c.tail});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    std::size_t at = 0;
    for (const std::string& part : c.parts) {
      // The search starts where the previous part was found, so a part that appears only earlier
      // in the text fails.
      at = result.output.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no \"" << part << "\" in:\n" << result.output;
    }
    // Width is counted in bytes without the LF: 80 passes, 81 fails. Text after the last LF is not
    // measured.
    for (std::size_t start = 0, end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 80u) << "a line wider than a terminal";
    }
    EXPECT_EQ(home.entries(), (Names{"Tallyrep.Rpt", "Tallyrep1.txt", "logs"}));
    EXPECT_EQ(home.read("Tallyrep.Rpt"), "the last report\r\n");
    EXPECT_EQ(home.read("Tallyrep1.txt"), "a killed run's records\r\n") << "work files are left for a report run";
  }
}

// The option must be the sole argument and match byte for byte. Case, a missing dash, a second
// word or the trailing space in "--help " turns it into header text, and a normal report is
// written.
TEST(HelpVersion, AnyOtherTailIsHeaderText) {
  const std::vector<std::vector<std::string>> tails = {
      {"-h"}, {"help"}, {"--HELP"}, {"-version"}, {"--help", "me"}, {"--version", "--help"}, {"--help "}};
  for (const auto& arguments : tails) {
    std::string tail;
    for (const std::string& word : arguments) tail += (tail.empty() ? "" : " ") + word;
    SCOPED_TRACE(tail);
    TempDir home;
    home.write("logs/server_binkp.log", "");
    auto result = runTallyrep(home.path(), arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "");
    // Fatal on a mismatch, because the checks below need the report to exist.
    ASSERT_EQ(home.entries(), (Names{"Tallyrep.Rpt", "logs"}));
    // A header line holds the tail, after the spaces that centre it.
    const std::string report = home.read("Tallyrep.Rpt");
    const std::size_t end = report.find(tail + "\r\n");
    ASSERT_NE(end, std::string::npos);
    // Steps back to the line end before the match, so start is the first byte of the header line
    // and what lies between must be all spaces.
    const std::size_t start = report.rfind("\r\n", end) + 2;
    EXPECT_EQ(report.substr(start, end - start), std::string(end - start, ' '));
  }
}

}  // namespace
}  // namespace tallyrep
