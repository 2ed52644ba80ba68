#include "run/sort_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "run/run_files.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Sorts `lines` through files in a temporary directory and returns the sorted file's bytes.
std::string sortThroughFiles(const std::vector<std::string>& lines, std::size_t budget, FailureLog& failures,
                             std::vector<std::string>* leftOver = nullptr) {
  testing::TempDir dir;
  dir.write("in", joinLines(lines));
  {
    testing::ScopedCurrentDirectory inside(dir.path());
    sortLines("in", "out", budget, failures);
  }
  if (leftOver) *leftOver = dir.entries();
  return dir.read("out");
}

std::vector<std::string> recordLikeLines(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> nodes = {"2:250/1", "2:250/10", "2:250/1.5", "1:2/3", "Unsecured", "Unknown", "2:250/1"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = nodes[random() % nodes.size()];
    line += "  0" + std::to_string(1 + random() % 9) + " " + std::to_string(10 + random() % 20);
    line.resize(24, ' ');
    line += random() % 2 ? " Recv " : " Sent ";
    line += std::to_string(random() % 100000);
    if (random() % 50 == 0) line.clear();  // a few empty lines
    if (random() % 60 == 0) line += "\xC4\x80";  // bytes above 0x7F sort after ASCII
    lines.push_back(line);
  }
  return lines;
}

TEST(SortStep, KeepsEveryLineInByteOrderInMemoryAndThroughMergedRuns) {
  const std::vector<std::string> lines = recordLikeLines(5000, 7);
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());  // byte order, as LC_ALL=C sort

  // 1 MiB holds everything; 4 KiB makes dozens of runs; 600 bytes makes more runs than one
  // merge reads, so they are merged in rounds.
  for (std::size_t budget : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{600}}) {
    FailureLog failures;
    std::vector<std::string> leftOver;
    EXPECT_EQ(sortThroughFiles(lines, budget, failures, &leftOver), joinLines(expected)) << "budget " << budget;
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(leftOver, (std::vector<std::string>{"in", "out"})) << "run files deleted, budget " << budget;
  }
}

TEST(SortStep, OrdersRecordsAsTheReportNeedsThem) {
  const std::vector<std::string> lines = {
      "2:250/10  03 07             Recv 5",
      "2:250/1  03 07              Sent 1",
      "2:250/1  01 15              Recv 2",
      "",
      "2:250/1  03 07              Sent 1",
      "1:2/3  03 07                Recv 3",
  };
  const std::vector<std::string> expected = {
      "",  // an empty line first
      "1:2/3  03 07                Recv 3",
      "2:250/1  01 15              Recv 2",  // a node's records in date order
      "2:250/1  03 07              Sent 1",
      "2:250/1  03 07              Sent 1",  // identical lines both kept
      "2:250/10  03 07             Recv 5",  // a prefix address is a run of its own
  };
  for (std::size_t budget : {std::size_t{1} << 20, std::size_t{40}}) {
    FailureLog failures;
    EXPECT_EQ(sortThroughFiles(lines, budget, failures), joinLines(expected)) << budget;
  }
}

TEST(SortStep, EmptyInputGivesAnEmptyFileAndAMissingInputIsAFailure) {
  FailureLog failures;
  EXPECT_EQ(sortThroughFiles({}, 1 << 20, failures), "");
  EXPECT_TRUE(failures.empty());

  testing::TempDir dir;
  dir.write("out", "stale sorted records\r\n");
  {
    testing::ScopedCurrentDirectory inside(dir.path());
    sortLines("missing", "out", 1 << 20, failures);
  }
  EXPECT_EQ(dir.read("out"), "") << "a stale output never survives";
  ASSERT_EQ(failures.messages().size(), 1u);
  // The reason is the system's own words, which differ between systems.
  EXPECT_EQ(failures.messages()[0].rfind("tallyrep: cannot read missing: ", 0), 0u) << failures.messages()[0];
}

TEST(SortStep, RunSortStepSortsTheRawWorkFileIntoTheSortedOne) {
  testing::TempDir dir;
  dir.write(std::string(RAW_RECORDS_FILE), "b\r\na\r\n");
  testing::ScopedCurrentDirectory inside(dir.path());
  FailureLog failures;
  runSortStep(failures);
  EXPECT_EQ(dir.read(std::string(SORTED_RECORDS_FILE)), "a\r\nb\r\n");
  EXPECT_EQ(dir.read(std::string(RAW_RECORDS_FILE)), "b\r\na\r\n") << "left unchanged";
}

}  // namespace
}  // namespace tallyrep
