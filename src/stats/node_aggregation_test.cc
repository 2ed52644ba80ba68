#include "stats/node_aggregation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/cp437_test_text.h"

namespace tallyrep {
namespace {

struct SplitCase {
  std::string line;
  std::string address;
  std::string date;
  std::int64_t byteCount;
  bool sent;
  bool received;
};

TEST(SplitRecordTest, UsualShapesAndExceptions) {
  const SplitCase cases[] = {
      // The three usual keys.
      {"2:250/1  03 07           Recv 12345", "2:250/1", "Mar 07", 12345, false, true},
      {"Unsecured  12 31         Sent 7", "Unsecured", "Dec 31", 7, true, false},
      {"Unknown n/a ..           Recv 0", "Unknown", "n/a ..", 0, false, true},
      // " 00" and anything else that is not a month number 01 to 12 stay as they are.
      {"1:2/3  00 15             Sent 1", "1:2/3", " 00 15", 1, true, false},
      {"1:2/3  13 15             Sent 1", "1:2/3", " 13 15", 1, true, false},
      // No month known: only the day is left, and a day 01 to 12 reads as a month.
      {"1:2/3  05                Sent 1", "1:2/3", "May", 1, true, false},
      // No node address: the trim makes the month number the address.
      {"  01 15                  Recv 9", "01", "15", 9, false, true},
      // Neither address nor month: the day alone is taken as the address.
      {"   15                    Recv 9", "15", "", 9, false, true},
      // A key of exactly 24 characters.
      {"2:5020/1042.12345  04 30 Recv 5", "2:5020/1042.12345", "Apr 30", 5, false, true},
      // Longer keys push the direction word right; the key and the count stay whole.
      {"2:5020/1042.123456  04 30 Recv 5", "2:5020/1042.123456", "Apr 30", 5, false, true},
      {"2:5020/1042.123456789  04 30 Sent 123456", "2:5020/1042.123456789", "Apr 30", 123456, true, false},
      // A direction word inside the count text does not make the file count twice.
      {"1:2/3  01 15             Recv 10 Sent 5", "1:2/3", "Jan 15", 10, false, true},
      {"2:5020/1042.123456  04 30 Sent 10 Recv 5", "2:5020/1042.123456", "Apr 30", 10, true, false},
      // Counts: thousands, a text that is not a number, a real, a missing count.
      {"1:2/3  01 15             Recv 3000000000", "1:2/3", "Jan 15", 3000000000, false, true},
      {"1:2/3  01 15             Recv abc", "1:2/3", "Jan 15", 0, false, true},
      {"1:2/3  01 15             Recv 2.5", "1:2/3", "Jan 15", 2, false, true},
      {"1:2/3  01 15             Recv ", "1:2/3", "Jan 15", 0, false, true},
      // A blank line and a line without direction word.
      {"", "", "", 0, false, false},
      {"1:2/3  01 15", "1:2/3", "Jan 15", 0, false, false},
  };
  RecordFields fields;
  for (const SplitCase& c : cases) {
    splitRecord(c.line, fields);
    EXPECT_EQ(fields.address, c.address) << c.line;
    EXPECT_EQ(fields.date, c.date) << c.line;
    EXPECT_EQ(fields.byteCount, c.byteCount) << c.line;
    EXPECT_EQ(fields.sent, c.sent) << c.line;
    EXPECT_EQ(fields.received, c.received) << c.line;
  }
}

struct Aggregated {
  std::vector<std::string> lines;  // the report lines, without line ends
  GrandTotals totals;
};

// Runs the pass over `records` (one per line, joined with CR LF) with the given byte total.
Aggregated aggregate(const std::vector<std::string>& records, std::int64_t totalBytes) {
  std::string input;
  for (const std::string& record : records) input += record + "\r\n";
  LineReader reader;
  reader.openInMemory(input);
  std::string output;
  Aggregated result;
  result.totals.files = 99;  // the pass starts its totals from zero
  result.totals.connects = 3;
  result.totals.totalBytes = totalBytes;
  {
    LineWriter writer;
    writer.openInMemory(output);
    aggregateNodes(reader, writer, result.totals);
    writer.close();
  }
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find("\r\n", at);
    result.lines.push_back(output.substr(at, end - at));
    at = end + 2;
  }
  return result;
}

const std::string BORDER = testing::cp437("╘════════════════════════════════════════════════════════════════════╛");

TEST(AggregateNodesTest, EmptyFileGivesTheEmptyRow) {
  const Aggregated result = aggregate({}, 0);
  const std::vector<std::string> expected = {
      "                      0         0          0         0 ", "", BORDER};
  EXPECT_EQ(result.lines, expected);
  EXPECT_EQ(result.totals.files, 0);
  EXPECT_EQ(result.totals.bytesSent, 0);
  EXPECT_EQ(result.totals.bytesReceived, 0);
  EXPECT_EQ(result.totals.connects, 3);
}

TEST(AggregateNodesTest, GroupsAdjacentRecordsOfOneAddress) {
  const Aggregated result = aggregate(
      {
          "",  // blank lines sort first and change nothing
          "1:2/3  01 15             Recv 0",
          "1:2/3  12 30             Sent 1500",
          "1:2/3  12 31             Recv 2500",
          "1:2/3  03 01             Sent 999",  // the last record's date is the row's
          "1:2/3  03 02",                       // no direction: counts nothing, changes no date
          "1:2/4  01 15             Recv 1000",
      },
      6000);
  const std::vector<std::string> expected = {
      " 1:2/3         Mar 01       2         2k         2         2k   83.3%",
      " 1:2/4         Jan 15       0         0          1         1k   16.6%",
      "",
      BORDER,
  };
  EXPECT_EQ(result.lines, expected);
  EXPECT_EQ(result.totals.files, 5);
  EXPECT_EQ(result.totals.bytesSent, 2499);
  EXPECT_EQ(result.totals.bytesReceived, 3500);
  EXPECT_EQ(result.totals.totalBytes, 6000);
}

TEST(AggregateNodesTest, CaseAndAdjacencySplitGroups) {
  const Aggregated result = aggregate(
      {
          "Unsecured  02 01         Sent 10",
          "unsecured  02 02         Sent 20",
          "Unsecured  02 03         Recv 30",
      },
      60);
  ASSERT_EQ(result.lines.size(), 5u);
  EXPECT_EQ(result.lines[0], " Unsecured     Feb 01       1        10          0         0    16.6%");
  EXPECT_EQ(result.lines[1], " unsecured     Feb 02       1        20          0         0    33.3%");
  EXPECT_EQ(result.lines[2], " Unsecured     Feb 03       0         0          1        30    50.0%");
  EXPECT_EQ(result.totals.files, 3);
}

TEST(AggregateNodesTest, LongKeysKeepTheirAddressAndCount) {
  const Aggregated result = aggregate(
      {
          "2:5020/1042.12345  04 29 Recv 100",
          "2:5020/1042.12345  04 30 Sent 300",
          "2:5020/1042.123456  04 30 Sent 600",
      },
      1000);
  const std::vector<std::string> expected = {
      " 2:5020/1042.12345Apr 30       1       300          1       100    40.0%",
      " 2:5020/1042.123456Apr 30       1       600          0         0    60.0%",
      "",
      BORDER,
  };
  EXPECT_EQ(result.lines, expected);
  EXPECT_EQ(result.totals.bytesSent + result.totals.bytesReceived, result.totals.totalBytes);
}

TEST(AggregateNodesTest, SumsSaturateInsteadOfWrapping) {
  const Aggregated result = aggregate(
      {
          "1:2/3  01 15             Recv 9000000000000000000",
          "1:2/3  01 16             Recv 9000000000000000000",
      },
      INT64_MAX);
  EXPECT_EQ(result.totals.bytesReceived, INT64_MAX);
  EXPECT_EQ(result.lines[0], " 1:2/3         Jan 16       0         0          2   9,223,372,036,855M  100.0%");
}

}  // namespace
}  // namespace tallyrep
