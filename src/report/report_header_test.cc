/*
 * Checks the report header as text: a helper writes it into a string, which the tests compare
 * whole or search for single lines. The centring of the command text is also checked directly, by
 * its number of spaces.
 */
#include "report/report_header.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/cp437_test_text.h"

namespace tallyrep {
namespace {

std::string header(std::string_view firstStamp, std::string_view lastStamp, std::string_view commandTail,
                   platform::LocalDate today) {
  // Declared before the writer that is opened on it, so it is destroyed after the writer.
  std::string written;
  LineWriter writer;
  writer.openInMemory(written);
  writeReportHeader(writer, firstStamp, lastStamp, commandTail, today);
  return written;
}

TEST(ReportHeader, TheExampleHeader) {
  const std::string expected =
      "\r\n"
      " v1.0.M           Harbor BinkD Data Transfer Report        03-07-2024\r\n"
      "\r\n"
      "                From  Mar 01 00:05  to  Mar 07 23:59\r\n"
      "\r\n"
      "                            Example Board\r\n"
      "\r\n"
      "\r\n" +
      testing::cp437("╓─────────────╥──────╥────────────────────╥───────────────────╥──────╖\r\n"
                     "│             │ Last ├─────── Sent ───────┼──── Received ─────┤Pct of│\r\n"
                     "│Node Address │ Conn │   Files ┬   Bytes  │   Files ┬   Bytes │TBytes│\r\n"
                     "╙─────────────╨──────╨─────────╨──────────╨─────────╨─────────╨──────╜\r\n") +
      "\r\n";
  EXPECT_EQ(header("Mar 01 00:05", "Mar 07 23:59", "Example Board", {2024, 3, 7}), expected);
}

TEST(ReportHeader, EmptyStampsAndDateDigits) {
  // The period's indent is fixed for full stamps, so empty ones leave it at 16. The year is padded
  // to four digits.
  const std::string text = header("", "", "", {987, 12, 31});
  EXPECT_NE(text.find("\r\n                From    to  \r\n"), std::string::npos);
  EXPECT_NE(text.find("Report        12-31-0987\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n" + std::string(34, ' ') + "\r\n"), std::string::npos);
}

TEST(ReportHeader, CentringRoundsHalvesToEven) {
  // Length 1 gives 67 / 2 = 33.5, which goes up to 34; length 3 gives 32.5, which goes down to 32.
  // At 67 the half rounds to 0, and from 68 on centringSpaces returns before its unsigned
  // subtraction could wrap.
  struct Case {
    std::size_t length;
    std::size_t spaces;
  } const cases[] = {{0, 34}, {1, 34}, {2, 33}, {3, 32}, {13, 28}, {66, 1},
                     {67, 0}, {68, 0}, {69, 0}, {70, 0}, {500, 0}};
  for (const Case& c : cases) EXPECT_EQ(centringSpaces(c.length), c.spaces) << c.length;

  // Trailing spaces count and are written; an overlong text is written whole.
  EXPECT_NE(header("", "", "ab ", {2024, 1, 1}).find("\r\n" + std::string(32, ' ') + "ab \r\n"), std::string::npos);
  // Longer than the 70 columns of the rows, so it starts in column 1 and is not cut.
  const std::string longText(75, 'x');
  EXPECT_NE(header("", "", longText, {2024, 1, 1}).find("\r\n" + longText + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tallyrep
