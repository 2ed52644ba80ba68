/*
 * Runs record lines or ready sums through the node grouper and compares the exact report lines and
 * totals. The small cases share a helper that reads the records from memory and splits the output
 * into lines. The last two drive the grouper directly, with enough groups to fill whole batches.
 * Nothing here sorts the input, so the order of the records in a case decides its groups.
 */
#include "stats/node_aggregation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "stats/node_rows.h"
#include "testing/cp437_test_text.h"
#include "testing/fault_plan.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

struct Aggregated {
  std::vector<std::string> lines;  // the report lines, without line ends
  RowTotals totals;
};

// Aggregates `records` (one per line, joined with CR LF) with the given byte total.
Aggregated aggregate(const std::vector<std::string>& records, std::int64_t totalBytes) {
  std::string input;
  for (const std::string& record : records) input += record + "\r\n";
  LineReader reader;
  reader.openInMemory(input);
  std::string output;
  Aggregated result;
  {
    // The grouper refers to the writer, so it is declared after it and destroyed first; the output
    // is read only when both are gone.
    LineWriter writer;
    writer.openInMemory(output);
    NodeGrouper rows(writer, totalBytes);
    aggregateNodes(reader, rows);
    result.totals = rows.finish();
  }
  // Relies on a CR LF after every line, the last one too. An empty line stays in the result as an
  // empty string.
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find("\r\n", at);
    result.lines.push_back(output.substr(at, end - at));
    at = end + 2;
  }
  return result;
}

const std::string BORDER = testing::cp437("╘════════════════════════════════════════════════════════════════════╛");

// finish() closes a group that no record started. With no date the numbers stand six columns
// further left, and a byte total of 0 leaves out the share.
TEST(NodeAggregation, EmptyFileGivesTheEmptyRow) {
  const Aggregated result = aggregate({}, 0);
  const std::vector<std::string> expected = {
      "                      0         0          0         0 ", "", BORDER};
  EXPECT_EQ(result.lines, expected);
  EXPECT_EQ(result.totals.files, 0);
  EXPECT_EQ(result.totals.bytesSent, 0);
  EXPECT_EQ(result.totals.bytesReceived, 0);
}

// The first group sends 1500 + 999 = 2499 bytes and receives 2500, both shown as 2k because a tie
// rounds to the even number. Its share is 4999 of 6000, cut to 83.3%. Its date is Mar 01 although
// Dec 31 came before: the order of the records counts, not the calendar.
TEST(NodeAggregation, GroupsAdjacentRecordsOfOneAddress) {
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
}

// Addresses are compared byte for byte and only with the open group, so the third record starts a
// second "Unsecured" row. The five lines are three rows, the empty line and the border.
TEST(NodeAggregation, CaseAndAdjacencySplitGroups) {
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

// The whole address is compared, so one that merely begins with another is a group of its own. At
// 17 characters or more it overruns its column, and the date follows without a space.
TEST(NodeAggregation, LongKeysKeepTheirAddressAndCount) {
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
  EXPECT_EQ(result.totals.bytesSent + result.totals.bytesReceived, 1000);
}

// The two sizes add up to more than 64 signed bits hold, so the sum stays at INT64_MAX. Scaled
// twice by 1000 it rounds to 9,223,372,036,855M, and against an equal total the share is 100.0%.
TEST(NodeAggregation, SumsSaturateInsteadOfWrapping) {
  const Aggregated result = aggregate(
      {
          "1:2/3  01 15             Recv 9000000000000000000",
          "1:2/3  01 16             Recv 9000000000000000000",
      },
      INT64_MAX);
  EXPECT_EQ(result.totals.bytesReceived, INT64_MAX);
  EXPECT_EQ(result.lines[0], " 1:2/3         Jan 16       0         0          2   9,223,372,036,855M  100.0%");
}

// What the row thread throws (here at its first write) reaches the caller of finish().
TEST(NodeAggregation, AnExceptionOnTheRowThreadReachesTheCaller) {
  testing::TempDir dir;
  LineWriter writer;
  ASSERT_FALSE(writer.openForWriting((dir / "rows").c_str()));
  platform::setFaultPlan({.call = platform::SystemCall::Write,
                          .failAt = 1,
                          .thrown = platform::Throw::RuntimeError,
                          .otherThreadsOnly = true});
  {
    NodeGrouper grouper(writer, 1);
    EXPECT_THROW(
        {
          for (int i = 0; i < 20000; ++i) grouper.add("1:" + std::to_string(i) + "/1", "Mar 07", DirectionSums{1, 1}, {});
          static_cast<void>(grouper.finish());
        },
        std::runtime_error);
  }
  EXPECT_TRUE(platform::faultInjected());
  // Cleared before close(), so that the plan cannot touch what closing the file does.
  platform::setFaultPlan({});
  static_cast<void>(writer.close());
}

// Many groups, whose rows go through the row writer's thread a batch at a time, the last batch
// part full: the rows are those written one by one, in the order of the groups, with the
// totals of all of them.
TEST(NodeAggregation, ManyRowsComeInTheOrderOfTheirGroups) {
  // 4096 groups make exactly one batch, filled only when finish() closes the last group; 10000
  // make two full batches and 1808 groups left over.
  for (const int groups : {4096, 10000}) {
    std::string rows;
    std::string expected;
    RowTotals totals;
    {
      LineWriter writer;
      writer.openInMemory(rows);
      LineWriter one;
      one.openInMemory(expected);
      NodeGrouper grouper(writer, 1);
      for (int i = 0; i < groups; ++i) {
        // Every seventh group receives nothing. Group 0 has no files at all, so its row takes its
        // date from the start of the group.
        const NodeStats group{"1:" + std::to_string(1000000 + i) + "/1", "Mar 07", i, 2 * i, i % 7 != 0, i % 7};
        grouper.add(group.address, "Mar 07", DirectionSums{}, DirectionSums{group.filesSent, group.bytesSent});
        grouper.add(group.address, "Mar 07", DirectionSums{group.filesReceived, group.bytesReceived}, DirectionSums{});
        writeNodeRow(one, group, 1);
      }
      totals = grouper.finish();
      writeClosingBorder(one);
    }
    EXPECT_TRUE(rows == expected) << groups << " groups";
    // Group i sends 2 * i bytes, and these add up to groups * (groups - 1): 16,773,120 for 4096
    // groups.
    EXPECT_EQ(totals.bytesSent, std::int64_t{groups} * (groups - 1)) << groups << " groups";
  }
}

}  // namespace
}  // namespace tallyrep
