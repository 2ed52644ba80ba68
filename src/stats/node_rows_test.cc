#include "stats/node_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/cp437_test_text.h"

namespace tallyrep {
namespace {

template <typename Write>
std::string written(Write write) {
  std::string written;
  LineWriter writer;
  writer.openInMemory(written);
  write(writer);
  return written;
}

NodeStats group(std::string address, std::string date, std::int64_t filesSent, std::int64_t bytesSent,
                std::int64_t filesReceived, std::int64_t bytesReceived) {
  NodeStats stats;
  stats.address = std::move(address);
  stats.lastDate = std::move(date);
  stats.filesSent = filesSent;
  stats.bytesSent = bytesSent;
  stats.filesReceived = filesReceived;
  stats.bytesReceived = bytesReceived;
  return stats;
}

TEST(NodeRows, ScaleBytesRoundsEachStepHalfToEven) {
  struct Case {
    std::int64_t bytes;
    std::int64_t value;
    char unit;
  } const cases[] = {
      {0, 0, ' '},
      {999, 999, ' '},
      {-5000, -5000, ' '},  // only values above 999 are scaled
      {1000, 1, 'k'},
      {1500, 2, 'k'},
      {2500, 2, 'k'},
      {3500, 4, 'k'},
      {48213, 48, 'k'},
      {998500, 998, 'k'},
      {999499, 999, 'k'},
      {999500, 1, 'M'},  // 1,000 k first, then 1 M
      {1000000, 1, 'M'},
      {1499999, 2, 'M'},  // 1,500 k, then 2 M
      {2500000, 2, 'M'},
      {2147483647, 2147, 'M'},
      {INT64_MAX, 9223372036855, 'M'},  // no third step: the field grows instead
  };
  for (const Case& c : cases) {
    const ScaledBytes scaled = scaleBytes(c.bytes);
    EXPECT_EQ(scaled.value, c.value) << c.bytes;
    EXPECT_EQ(scaled.unit, c.unit) << c.bytes;
  }
}

TEST(NodeRows, SharePercentTruncatesToATenthInExtendedPrecision) {
  struct Case {
    std::int64_t group;
    std::int64_t total;
    double share;
  } const cases[] = {
      {560213, 1120426, 50.0}, {999, 4000, 24.9}, {4000, 5000000, 0.0}, {1, 125, 0.7},
      {1, 3, 33.3},           {2, 3, 66.6},       {7, 7, 100.0},        {0, 7, 0.0},
      {INT64_MAX, INT64_MAX, 100.0},
      // Just below a tenth in the 64-bit significand, just above it in double or quadruple.
      {16, 125, 12.7},        {126, 250, 50.3},
  };
  for (const Case& c : cases) {
    const std::optional<double> share = sharePercent(c.group, 0, c.total);
    ASSERT_TRUE(share.has_value()) << c.group << "/" << c.total;
    EXPECT_EQ(*share, c.share) << c.group << "/" << c.total;
  }
  EXPECT_FALSE(sharePercent(0, 0, 0).has_value());
  EXPECT_FALSE(sharePercent(5, 0, 0).has_value());
}

// A node's bytes received and sent are added exactly, though the two together pass the 64-bit
// range: 10,000,000,000,000,000,000 of a total saturated at 2^63 - 1 is 108.4%.
TEST(NodeRows, SharePercentANodesTwoSumsAreAddedWithoutSaturating) {
  constexpr std::int64_t HALF = 5000000000000000000;
  EXPECT_EQ(sharePercent(HALF, HALF, INT64_MAX), 108.4);
  EXPECT_EQ(sharePercent(-HALF, -HALF, INT64_MIN), 108.4);
  EXPECT_EQ(sharePercent(INT64_MAX, INT64_MAX, INT64_MAX), 200.0);
  EXPECT_EQ(sharePercent(7, 3, 100), 10.0);
}

TEST(NodeRows, WriteNodeRowRowsStandInTheirColumns) {
  struct Case {
    NodeStats group;
    std::int64_t totalBytes;
    const char* row;
  } const cases[] = {
      {group("2:250/1", "Mar 07", 3, 48213, 12, 512000), 1120426,
       " 2:250/1       Mar 07       3        48k        12       512k   50.0%"},
      {group("21:1/100.1234", "Dec 31", 1, 999, 0, 0), 4000,
       " 21:1/100.1234 Dec 31       1       999          0         0    24.9%"},
      {group("Unsecured", "Jan 02", 2, 1500, 1, 2500), 5000000,
       " Unsecured     Jan 02       2         2k         1         2k"},
      // The group of an empty sorted file: no address, no date, no share.
      {NodeStats{}, 0, "                      0         0          0         0 "},
      // No byte total: no share column, whatever the group holds.
      {group("1:2/3", "Feb 01", 1, 10, 0, 0), 0, " 1:2/3         Feb 01       1        10          0         0 "},
      // A long address and too large counts push the rest of the row right; nothing is cut.
      {group("2:5020/1042.12345", "Apr 30", 1234567, 2147483647, 0, 0), 2147483647,
       " 2:5020/1042.12345Apr 30 1,234,567     2,147M         0         0   100.0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](LineWriter& w) { writeNodeRow(w, c.group, c.totalBytes); }), std::string(c.row) + "\r\n");
  }
}

TEST(NodeRows, WriteClosingBorderWritesAnEmptyLineThenTheBorder) {
  EXPECT_EQ(written([](LineWriter& w) { writeClosingBorder(w); }),
            "\r\n" + testing::cp437("╘════════════════════════════════════════════════════════════════════╛") + "\r\n");
}

}  // namespace
}  // namespace tallyrep
