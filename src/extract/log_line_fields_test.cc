#include "extract/log_line_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "extract/scan_reference.h"

namespace tallyrep {
namespace {

TEST(LogLineFields, MarkersAreTheMailersTexts) {
  EXPECT_EQ(AUTH_MARKER.size(), 15u);
  EXPECT_EQ(UNSECURED_MARKER.size(), 18u);
  EXPECT_EQ(POLL_MARKER.size(), 19u);
  EXPECT_EQ(RECEIVING_MARKER.size(), 10u);
  EXPECT_EQ(SENDING_MARKER.size(), 8u);
  // Exact byte searches: no match in another case, nor without the leading space.
  EXPECT_EQ(findText("Mar 07 23:59 3 receiving a.pkt (1 bytes)", RECEIVING_MARKER), 0u);
  EXPECT_EQ(findText("Receiving a.pkt (1 bytes)", RECEIVING_MARKER), 0u);
  EXPECT_EQ(findText("Mar 07 23:59 3 AUTHENTICATING 2:250/1", AUTH_MARKER), 0u);
}

TEST(LogLineFields, ExtractNodeAddress) {
  struct Case {
    std::string_view line;
    std::string_view marker;
    std::string_view node;
  };
  const Case cases[] = {
      {"Mar 07 23:59 3 Authenticating 2:250/1@fidonet", AUTH_MARKER, "2:250/1"},
      {"Mar 07 23:59 3 Authenticating 2:250/1@fidonet 2:250/0@fidonet", AUTH_MARKER, "2:250/1"},
      {"Mar 07 23:59 3 Authenticating 2:250/1.5 2:250/0", AUTH_MARKER, "2:250/1.5"},
      {"Mar 07 23:59 3 Authenticating   1:229/426   ", AUTH_MARKER, "1:229/426"},
      {"Mar 08 02:00 Polling BINKP node 2:250/1@fidonet (binkp.example.net)", POLL_MARKER, "2:250/1"},
      {"Mar 08 02:00 Polling BINKP node 1:2/3", POLL_MARKER, "1:2/3"},
      // The character after the marker is skipped whatever it is.
      {"Mar 07 23:59 3 Authenticating:2:250/1", AUTH_MARKER, "2:250/1"},
      {"Mar 07 23:59 3 Authenticating2:250/1", AUTH_MARKER, ":250/1"},
      // Nothing after the marker.
      {"Mar 07 23:59 3 Authenticating", AUTH_MARKER, ""},
      {"Mar 07 23:59 3 Authenticating     ", AUTH_MARKER, ""},
      {"Mar 07 23:59 3 Authenticating @fidonet", AUTH_MARKER, ""},
      // Only spaces are stripped: a tab stays part of the word.
      {"Mar 07 23:59 3 Authenticating \t2:250/1", AUTH_MARKER, "\t2:250/1"},
  };
  for (const Case& c : cases) {
    std::size_t at = findText(c.line, c.marker);
    ASSERT_NE(at, 0u) << c.line;
    EXPECT_EQ(extractNodeAddress(c.line, at, c.marker.size()), c.node) << c.line;
  }
}

TEST(LogLineFields, LookupMonthNumber) {
  struct Case {
    std::string_view line;
    std::string_view before;
    std::string_view after;
  };
  const Case cases[] = {
      {"Jan 15 10:00 1 Authenticating 1:2/3", "", " 01"},
      {"Mar 07 23:59 3 Authenticating 1:2/3", " 01", " 03"},
      {"Dec 31 23:59 Polling BINKP node 1:2/3", "", " 12"},
      {"n/a 01 00:00 Polling BINKP node 1:2/3", " 05", " 00"},
      // No month name: the month of the last recognised line stays, or none.
      {"MAR 07 23:59 3 Authenticating 1:2/3", " 02", " 02"},
      {"mar 07 23:59 3 Authenticating 1:2/3", "", ""},
      {"Ma", " 11", " 11"},
      {"", " 11", " 11"},
  };
  for (const Case& c : cases) EXPECT_EQ(lookupMonthNumber(c.line, c.before), c.after) << c.line;
}

TEST(LogLineFields, ComposeSessionKey) {
  EXPECT_EQ(composeSessionKey("1:2/3", " 01", "Jan 15 10:00 1 Authenticating 1:2/3"), "1:2/3  01 15");
  EXPECT_EQ(composeSessionKey(UNSECURED_NODE, " 03", "Mar 07 23:59 3 Unsecured session"), "Unsecured  03 07");
  // A single-digit day keeps its three columns as they stand.
  EXPECT_EQ(composeSessionKey("1:2/3", " 03", "Mar  7 23:59 x"), "1:2/3  03  7");
  // No recognised month yet: node, space and day only.
  EXPECT_EQ(composeSessionKey("1:2/3", "", "MAR 07 23:59 x"), "1:2/3  07");
  // An empty node address leaves the key starting with its separator.
  EXPECT_EQ(composeSessionKey("", " 03", "Mar 07 23:59 x"), "  03 07");
  // A short line gives what columns 4-6 it has.
  EXPECT_EQ(composeSessionKey("1:2/3", " 03", "Mar 0"), "1:2/3  03 0");
  EXPECT_EQ(composeSessionKey("1:2/3", " 03", "Mar"), "1:2/3  03");

  // The appending forms add to what the text holds, as a block's texts do.
  std::string texts = "12";
  appendSessionKey("2:250/1", " 03", "Mar 08 00:00", texts);
  appendByteCount("Mar 08 00:00 Receiving x (1,234 bytes)", texts);
  appendByteCount("Mar 08 00:00 Receiving x", texts);
  EXPECT_EQ(texts, "122:250/1  03 0812340");
}

TEST(LogLineFields, ExtractByteCount) {
  struct Case {
    std::string_view line;
    std::string_view count;
  };
  const Case cases[] = {
      {"Mar 07 23:59 3 Receiving 0000ffff.pkt (12,345 bytes)", "12345"},
      {"Mar 07 23:59 3 Receiving big.zip (1,234,567 bytes)", "1234567"},
      {"Mar 07 23:59 3 Sending 00ff00aa.su0 (2048 bytes)", "2048"},
      // The mailer's 32-bit counter wraps for files of 2 GB and more; the count is kept as written.
      {"Mar 07 23:59 3 Receiving huge.iso (-1,294,967,296 bytes)", "-1294967296"},
      {"Mar 07 23:59 3 Receiving a.pkt (  1,024 bytes)  ", "1024"},
      // No count, or nothing after the "(".
      {"Mar 07 23:59 3 Receiving a.pkt", "0"},
      {"Mar 07 23:59 3 Receiving a.pkt (", "0"},
      {"Mar 07 23:59 3 Receiving a.pkt (    ", "0"},
      // Trimming comes before the cut, so a bare " bytes)" loses its space and stays.
      {"Mar 07 23:59 3 Receiving a.pkt ( bytes)", "bytes)"},
      // No " bytes)": the trimmed rest of the line without its commas.
      {"Mar 07 23:59 3 Receiving a.pkt (5 KB)", "5 KB)"},
      {"Mar 07 23:59 3 Receiving a.pkt (1,5 KB, more)", "15 KB more)"},
      // A comma in the first character stays; later ones go.
      {"Mar 07 23:59 3 Receiving a.pkt (,1,2 bytes)", ",12"},
      // A "(" in the file name does not hide the count: the last "(" before " bytes)" opens it.
      {"Mar 07 23:59 3 Receiving a(1).zip (100 bytes)", "100"},
      {"Mar 07 23:59 3 Receiving (old) list (2).txt (3,456 bytes)", "3456"},
      // Only a "(" after the first " bytes)": the first "(" of the line, as for a plain line.
      {"Mar 07 23:59 3 Receiving a.pkt 7 bytes) (x", "x"},
      // The count still stops at the first " bytes)".
      {"Mar 07 23:59 3 Receiving a.pkt (7 bytes) (8 bytes)", "7"},
      // A " bytes)" that begins the line has no "(" before it: the first "(" of the line.
      {" bytes) (1,234 bytes)", "1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(extractByteCount(c.line), c.count) << c.line;
}

}  // namespace
}  // namespace tallyrep

namespace tallyrep {
namespace {

TEST(LogLineFields, FindMarkersFindsTheFirstOccurrenceOfEachMarkerAsASearchWould) {
  // Every marker at every offset from 0 to 17, so that it starts at each place of an eight-byte
  // word, with and without earlier look-alikes, at the end of the line, and repeated.
  const std::string_view markers[] = {AUTH_MARKER, UNSECURED_MARKER, POLL_MARKER, RECEIVING_MARKER, SENDING_MARKER};
  std::vector<std::string> lines = {"", " ", "Receiving", " Receivin", " Sending Sending", " S R A U P",
                                    "Mar 07 23:59 3 Receiving x (1 bytes) Sending y (2 bytes)",
                                    std::string(" Receiving\0 Sending", 19)};
  for (std::string_view marker : markers) {
    for (std::size_t offset = 0; offset < 18; ++offset) {
      lines.push_back(std::string(offset, 'x') + std::string(marker));
      lines.push_back(std::string(offset, ' ') + " Rec S Sendin" + std::string(marker) + " tail" + std::string(marker));
    }
  }
  for (const std::string& line : lines) {
    const MarkerPositions found = findMarkers(line);
    EXPECT_EQ(found.auth, findText(line, AUTH_MARKER)) << line;
    EXPECT_EQ(found.unsecured, findText(line, UNSECURED_MARKER)) << line;
    EXPECT_EQ(found.poll, findText(line, POLL_MARKER)) << line;
    EXPECT_EQ(found.receiving, findText(line, RECEIVING_MARKER)) << line;
    EXPECT_EQ(found.sending, findText(line, SENDING_MARKER)) << line;
  }
}

}  // namespace
}  // namespace tallyrep
