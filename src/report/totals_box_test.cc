/*
 * Checks the end of the report as text: the totals box and then the trailer are written into one
 * string, in the order the report has them. One test compares the whole text, the other looks at
 * how single lines give way to numbers wider than their masks.
 */
#include "report/totals_box.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/cp437_test_text.h"

namespace tallyrep {
namespace {

std::string totalsAndTrailer(const GrandTotals& totals) {
  std::string written;
  LineWriter writer;
  writer.openInMemory(written);
  writeTotalsBox(writer, totals);
  writeTrailer(writer);
  return written;
}

TEST(TotalsBox, TheExampleBox) {
  GrandTotals totals;
  totals.connects = 42;
  totals.files = 1234;
  totals.bytesSent = 9876543;
  totals.bytesReceived = 123456789;
  // The sum of the two byte counts above, set by hand: the box prints this field as given and adds
  // nothing up.
  totals.totalBytes = 133333332;
  const std::string expected = testing::cp437(
      "\r\n"
      "\r\n"
      "            ╓─────────────────────────────────────────────╖\r\n"
      "            │    Total Connects   =              42       │\r\n"
      "            │                                             │\r\n"
      "            │    Total Files      =           1,234       │\r\n"
      "            │                                             │\r\n"
      "            │    Total Bytes SENT =       9,876,543       │\r\n"
      "            │    Total Bytes RECV =     123,456,789       │\r\n"
      "            │    Total BYTES      =     133,333,332       │\r\n"
      "            ╙─────────────────────────────────────────────╜\r\n"
      "\r\n"
      "                        -=:{ End of Report }:=-\r\n"
      "\r\n");
  EXPECT_EQ(totalsAndTrailer(totals), expected);
}

TEST(TotalsBox, WideTotalsPushOnlyTheirOwnRightEdge) {
  // bytesSent and bytesReceived are left unset, and the SENT line below expects 0 for it.
  GrandTotals totals;
  totals.connects = 1234567;
  totals.files = 1000000000;
  totals.totalBytes = 5000000000000;  // past the 32-bit range
  const std::string text = totalsAndTrailer(totals);
  // 1,234,567 takes 9 characters where the mask has 7, so the right edge moves two columns. Ending
  // the searched text in CR LF proves that nothing follows the edge.
  EXPECT_NE(text.find(testing::cp437("│    Total Connects   =         1,234,567       │\r\n")), std::string::npos);
  EXPECT_NE(text.find(testing::cp437("│    Total Files      =     1,000,000,000       │\r\n")), std::string::npos);
  // Its number fits the mask, so this edge stays in place between wider lines.
  EXPECT_NE(text.find(testing::cp437("│    Total Bytes SENT =               0       │\r\n")), std::string::npos);
  EXPECT_NE(text.find(testing::cp437("│    Total BYTES      = 5,000,000,000,000       │\r\n")), std::string::npos);
}

}  // namespace
}  // namespace tallyrep
