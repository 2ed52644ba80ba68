#include "stats/node_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "run/line_reader.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

struct Transfer {
  std::string key;
  bool sent;
  std::string count;
};

struct Rows {
  std::string text;
  RowTotals totals;
};

constexpr std::int64_t TOTAL_BYTES = 1000000;

// From the sorted records: one record per transfer, the records sorted as whole lines, then aggregation.
Rows rowsFromRecords(const std::vector<Transfer>& transfers) {
  std::string raw;
  {
    LineWriter writer;
    writer.openInMemory(raw);
    for (const Transfer& t : transfers) writeTransferRecord(writer, t.key, t.sent ? Direction::Sent : Direction::Received, t.count);
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t end = raw.find("\r\n", at);
    lines.push_back(raw.substr(at, end - at));
    at = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line + "\r\n";

  Rows rows;
  LineReader reader;
  reader.openInMemory(sorted);
  LineWriter writer;
  writer.openInMemory(rows.text);
  NodeGrouper grouper(writer, TOTAL_BYTES);
  aggregateNodes(reader, grouper);
  rows.totals = grouper.finish();
  return rows;
}

void fill(NodeTable& table, const std::vector<Transfer>& transfers) {
  for (const Transfer& t : transfers) {
    table.addTransfer(t.key, t.sent ? Direction::Sent : Direction::Received, t.count, leadingInteger(t.count));
  }
}

// The same transfers as a scan gives them to a sink that takes sums: the files of one key that
// follow one another with plain counts, none negative, summed each way while their bytes stay
// within the 64-bit range; the others one by one.
void fillSummed(NodeTable& table, const std::vector<Transfer>& transfers) {
  std::string key;
  DirectionSums received;
  DirectionSums sent;
  const auto handOver = [&] {
    if (received.files + sent.files != 0) table.addSums(key, received, sent);
    received = sent = DirectionSums();
  };
  for (const Transfer& t : transfers) {
    std::int64_t count = 0;
    std::int64_t all = 0;
    const bool summable = leadingWholeNumber(t.count, count) && count >= 0;
    if (t.key != key || !summable || __builtin_add_overflow(received.bytes + sent.bytes, count, &all)) handOver();
    key = t.key;
    if (summable) {
      (t.sent ? sent : received).addFile(count);
    } else {
      table.addTransfer(t.key, t.sent ? Direction::Sent : Direction::Received, t.count, leadingInteger(t.count));
    }
  }
  handOver();
}

// Whether the table can give the rows exactly; it must not fail to write its files.
bool exact(NodeTable& table) {
  EXPECT_FALSE(table.takeSpillFailure());
  return !table.declined();
}

Rows rowsFromTable(NodeTable& table) {
  Rows rows;
  LineWriter writer;
  writer.openInMemory(rows.text);
  NodeGrouper grouper(writer, TOTAL_BYTES);
  EXPECT_FALSE(table.giveRows(grouper));
  rows.totals = grouper.finish();
  return rows;
}

void deleteAll(const SortedRunNames& names) {
  for (const std::string& name : names.made()) EXPECT_FALSE(platform::deleteFile(name)) << name;
}

void expectSameRows(const Rows& table, const Rows& records) {
  EXPECT_EQ(table.text, records.text);
  EXPECT_EQ(table.totals.files, records.totals.files);
  EXPECT_EQ(table.totals.bytesSent, records.totals.bytesSent);
  EXPECT_EQ(table.totals.bytesReceived, records.totals.bytesReceived);
}

// Keys and counts from small pools rich in what makes the order of records matter: keys that
// pad to the same text or begin one another, long keys, keys without an address, CP437 and
// control bytes; counts that are not whole numbers, negative, or near the 64-bit bounds.
std::vector<Transfer> randomTransfers(std::mt19937_64& random, bool extremeCounts) {
  static const char* const NODES[] = {"2:250/1", "2:250/10", "2:250/1.5", "", "Unsecured", "Unknown",
                                      "2:5020/1042.123456789", "1:2/3\x01", "1:2/3\x81", "2:250/1xxxxxxxxxxxxxxxx",
                                      "2:250/1xxxxxxxxxxxxxxxxx"};
  static const char* const MONTHS[] = {" 01", " 03", " 12", " 00", ""};
  static const char* const DAYS[] = {" 07", " 31", " ..", "   ", " 7", "", "Rec"};
  static const char* const COUNTS[] = {"0", "1", "12345", "2.5", "3.5", "-7", "abc", "1e3", "1,5", "99999999999",
                                       "-3000000000", "-0"};
  static const char* const EXTREME[] = {"9223372036854775807", "-9223372036854775808", "9e18", "-9e18",
                                        "5000000000000000000"};
  std::vector<Transfer> transfers(random() % 40);
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    Transfer& t = transfers[i];
    t.key = std::string(NODES[random() % std::size(NODES)]) + ' ' + MONTHS[random() % std::size(MONTHS)] +
            DAYS[random() % std::size(DAYS)];
    if (random() % 8 == 0) t.key += ' ';  // pads to the same text as the key without it
    if (i > 0 && random() % 3 == 0) t.key = transfers[i - 1].key;  // a session of several files
    t.sent = random() % 2 == 0;
    t.count = extremeCounts && random() % 4 == 0 ? EXTREME[random() % std::size(EXTREME)]
                                                 : COUNTS[random() % std::size(COUNTS)];
  }
  return transfers;
}

// In memory, fed the transfers one by one and summed, and (every twentieth round, since a merge
// takes its buffers anew) in a table whose budget holds seven entries: it writes sorted run
// files, and one address word comes from several of them.
TEST(NodeTable, GivesTheRowsOfTheSortedRecordsOrSaysItCannot) {
  constexpr std::size_t SPILLING_BUDGET = 600;
  testing::TempDir dir;
  std::mt19937_64 random(5);
  int exact = 0;
  int refused = 0;
  std::size_t spills = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<Transfer> transfers = randomTransfers(random, round % 2 == 1);
    SCOPED_TRACE("round " + std::to_string(round));
    NodeTable table(DEFAULT_NODE_TABLE_BUDGET);
    fill(table, transfers);
    NodeTable summed(DEFAULT_NODE_TABLE_BUDGET);
    fillSummed(summed, transfers);
    SortedRunNames files(dir / "r.");
    NodeTable spilling(SPILLING_BUDGET, &files);
    const bool alsoSpilling = round % 20 == 0;
    if (alsoSpilling) fill(spilling, transfers);
    EXPECT_EQ(tallyrep::exact(summed), tallyrep::exact(table));
    if (!tallyrep::exact(table)) {
      ++refused;
      if (alsoSpilling) {
        EXPECT_FALSE(tallyrep::exact(spilling));
      }
    } else {
      ++exact;
      const Rows records = rowsFromRecords(transfers);
      expectSameRows(rowsFromTable(table), records);
      expectSameRows(rowsFromTable(summed), records);
      if (alsoSpilling) {
        ASSERT_TRUE(tallyrep::exact(spilling));
        expectSameRows(rowsFromTable(spilling), records);
      }
    }
    spills += files.made().size();
    deleteAll(files);
  }
  // Both answers must really occur for the test to mean anything, and so must spills.
  EXPECT_GT(exact, 1500);
  EXPECT_GT(refused, 500);
  EXPECT_GT(spills, 200u);
}

// Where a saturated sum could depend on the order of the records, the table declines: when
// counts of both signs together pass the 64-bit range.
TEST(NodeTable, DeclinesWhenCountsOfBothSignsTogetherPassTheRange) {
  const std::string MAX = "9223372036854775807";
  struct Case {
    std::vector<std::string> counts;  // of one node and direction, over two days and two tables
    bool exact;
  };
  const Case cases[] = {
      {{MAX, "10", "5"}, true},                // one sign: the bound in every order
      {{"-" + MAX, "-10"}, true},              // the same at the lower bound
      {{"9223372036854775797", "-10"}, true},  // both signs, and no partial sum can leave the range
      {{MAX, "-10"}, false},                   // could, with other counts between them
      {{MAX, "10", "-5"}, false},              // "-5" first gives the bound, MAX first gives MAX - 5
  };
  for (const Case& c : cases) {
    std::vector<Transfer> transfers;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      transfers.push_back({i % 2 == 0 ? "2:250/1  03 07" : "2:250/1  03 08", true, c.counts[i]});
    }
    NodeTable table(DEFAULT_NODE_TABLE_BUDGET);
    fill(table, transfers);
    EXPECT_EQ(exact(table), c.exact) << c.counts.front() << ' ' << c.counts.back();
    if (c.exact) expectSameRows(rowsFromTable(table), rowsFromRecords(transfers));
  }
}

TEST(NodeTable, WithoutSortedRunFilesDeclinesPastItsBudget) {
  NodeTable table(256 * 1024);
  for (int i = 0; i < 100000 && table.accepting(); ++i) {
    table.addTransfer("2:250/" + std::to_string(i) + " 03 07", Direction::Received, "1", 1);
  }
  EXPECT_TRUE(table.declined());
  EXPECT_FALSE(exact(table));

  // One session's transfers cost nothing more than its first.
  NodeTable small(64 * 1024);
  for (int i = 0; i < 100000; ++i) small.addTransfer("2:250/1  03 07", Direction::Sent, "1", 1);
  EXPECT_FALSE(small.declined());
  EXPECT_TRUE(exact(small));
}

// A table whose budget is spent writes its sums into sorted run files and goes on; the rows
// come from the files merged, in rounds when there are many.
TEST(NodeTable, ATableThatWritesSortedRunFilesGivesTheSameRows) {
  testing::TempDir dir;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937_64 random(seed);
    std::vector<Transfer> transfers(seed == 3 ? 60000 : 6000);
    for (Transfer& t : transfers) {
      t.key = "2:250/" + std::to_string(random() % 300) + "  0" + std::to_string(1 + random() % 9) + " " +
              std::to_string(10 + random() % 20);
      if (random() % 50 == 0) t.key = "2:5020/1042.1234567" + std::to_string(random() % 1000) + "  04 30";  // long
      t.sent = random() % 2 == 0;
      t.count = std::to_string(static_cast<std::int64_t>(random() % 100000) - (random() % 100 == 0 ? 200000 : 0));
    }
    SortedRunNames files(dir / ("t" + std::to_string(seed) + "."));
    NodeTable table(16 * 1024, &files);
    fill(table, transfers);
    ASSERT_FALSE(table.declined());
    ASSERT_TRUE(exact(table));
    EXPECT_GT(files.made().size(), seed == 3 ? MAX_MERGE_WIDTH : 3u);
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectSameRows(rowsFromTable(table), rowsFromRecords(transfers));
    deleteAll(files);
  }
}

// A large table that spills many times, each spill written on its own thread while the table
// fills again: the rows are those of the sorted records all the same.
TEST(NodeTable, ALargeTableSpillsWhileItFillsAgain) {
  testing::TempDir dir;
  std::mt19937_64 random(7);
  std::vector<Transfer> transfers(400000);
  for (Transfer& t : transfers) {
    t.key = std::to_string(1 + random() % 4) + ":" + std::to_string(random() % 5000) + "/" +
            std::to_string(random() % 1000) + "  0" + std::to_string(1 + random() % 9) + " 1" + std::to_string(random() % 10);
    t.sent = random() % 2 == 0;
    t.count = std::to_string(random() % 100000);
  }
  SortedRunNames files(dir / "t.");
  NodeTable table(8 * 1024 * 1024, &files);
  fill(table, transfers);
  ASSERT_TRUE(exact(table));
  expectSameRows(rowsFromTable(table), rowsFromRecords(transfers));
  EXPECT_GE(files.made().size(), 3u) << "three spills at least";
  deleteAll(files);
}

TEST(NodeTable, AnEmptyTableGivesTheEmptyRowAsAnEmptyRecordFileDoes) {
  NodeTable table(DEFAULT_NODE_TABLE_BUDGET);
  ASSERT_TRUE(exact(table));
  expectSameRows(rowsFromTable(table), rowsFromRecords({}));
}

}  // namespace
}  // namespace tallyrep
