#include "run/sort_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/fault_plan.h"
#include "run/failure_log.h"
#include "run/line_reader.h"
#include "run/run_files.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Sorts "in" into "out" in the current directory, and deletes the sorted run files as the
// driver does; the failures are noted as the driver notes them.
void sortAsTheDriverDoes(std::string_view input, std::size_t budget, FailureLog& failures) {
  SortedRunNames sortedRunNames("sorted");
  failures.note(sortLines(input, "out", budget, sortedRunNames));
  for (const std::string& name : sortedRunNames.made()) failures.note("delete", name, platform::deleteFile(name));
}

// Sorts `lines` through files in a temporary directory and returns the sorted file's bytes.
std::string sortThroughFiles(const std::vector<std::string>& lines, std::size_t budget, FailureLog& failures,
                             std::vector<std::string>* leftOver = nullptr) {
  testing::TempDir dir;
  dir.write("in", joinLines(lines));
  {
    testing::ScopedCurrentDirectory inside(dir.path());
    sortAsTheDriverDoes("in", budget, failures);
  }
  if (leftOver) *leftOver = dir.entries();
  return dir.read("out");
}

// Sorts raw bytes through files and returns the sorted file's bytes.
std::string sortBytes(const std::string& bytes, std::size_t budget, FailureLog& failures,
                      std::vector<std::string>* leftOver = nullptr) {
  testing::TempDir dir;
  dir.write("in", bytes);
  {
    testing::ScopedCurrentDirectory inside(dir.path());
    sortAsTheDriverDoes("in", budget, failures);
  }
  if (leftOver) *leftOver = dir.entries();
  return dir.read("out");
}

// What the sort must make of raw bytes: the lines the line reader finds in them, in byte order.
std::string expectedSort(const std::string& bytes) {
  LineReader reader(7);  // small blocks: a CR LF split between two of them is read as one line end
  reader.openInMemory(bytes);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.emplace_back(reader.readLine());
  std::sort(lines.begin(), lines.end());
  return joinLines(lines);
}

// 1 MiB holds everything; 600 bytes takes a few lines a chunk and makes more sorted run files than one merge
// reads; 64 bytes cannot hold any line, so that every line is a run of its own.
constexpr std::size_t BUDGETS[] = {std::size_t{1} << 20, 600, 64};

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

TEST(SortStep, KeepsEveryLineInByteOrderInMemoryAndThroughMergedSortedRunFiles) {
  const std::vector<std::string> lines = recordLikeLines(5000, 7);
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());  // byte order, as LC_ALL=C sort

  // 1 MiB holds everything; 4 KiB makes dozens of sorted run files; 600 bytes makes more than one
  // merge reads, so they are merged in rounds.
  for (std::size_t budget : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{600}}) {
    FailureLog failures;
    std::vector<std::string> leftOver;
    EXPECT_EQ(sortThroughFiles(lines, budget, failures, &leftOver), joinLines(expected)) << "budget " << budget;
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(leftOver, (std::vector<std::string>{"in", "out"})) << "sorted run files deleted, budget " << budget;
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

TEST(SortStep, SplitsLinesAsTheLineReaderDoes) {
  const std::string inputs[] = {
      "b\ra\nc\r\nd",           // CR, LF, CR LF, and no line end at the end
      "x\r\r\ny\n\n\r",       // empty lines between and at the end
      "\r\n\r\n",             // only empty lines
      "a\x1A b\r\n",           // 0x1A ends the input inside a line
      "a\r\n\x1A\r\nb",       // and at the start of one
      "\x1A",
      std::string("z\0\0\r\na\0\r\na\r\n\0\r\n", 15),  // NUL is an ordinary byte
      "\xFF\r\n\x7F\r\n\t\r\n",
      "",
      "no line end at all",
  };
  for (const std::string& input : inputs) {
    for (std::size_t budget : BUDGETS) {
      FailureLog failures;
      EXPECT_EQ(sortBytes(input, budget, failures), expectedSort(input))
          << ::testing::PrintToString(input) << " budget " << budget;
      EXPECT_TRUE(failures.empty());
    }
  }
}

TEST(SortStep, OrdersLinesThatDifferOnlyAfterTheKeyOrInTrailingZeros) {
  const std::string key(24, 'k');
  const std::vector<std::string> lines = {
      "a", std::string("a\0", 2), std::string("a\0\0", 3), "", std::string(1, '\0'), "a ",
      key, key + std::string(1, '\0'), key + " Recv 1", key + " Recv 10", key + " Recv 100000000",
      key + " Recv 100000000 ", key + " Sent 1", key + " Recv 1", key.substr(0, 23), key.substr(0, 23) + "l",
      std::string(24, '\0'), std::string(25, '\0'), std::string(40, '\xFF'), std::string(39, '\xFF'),
  };
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());
  for (std::size_t budget : BUDGETS) {
    FailureLog failures;
    EXPECT_EQ(sortThroughFiles(lines, budget, failures), joinLines(expected)) << budget;
  }
}

TEST(SortStep, RandomLinesOfEveryLengthAndLineEnd) {
  // Few distinct bytes, so that lines share long beginnings; lines up to far longer than a chunk.
  const std::string alphabet("\0 AB\x7F\xFF\t", 7);
  const char* const lineEnds[] = {"\r\n", "\n", "\r"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::string input;
    std::string previous;
    for (int i = 0; i < 400; ++i) {
      std::string line;
      if (random() % 3 == 0) {
        line = previous.substr(0, random() % (previous.size() + 1));  // a beginning shared with the line before
      }
      const std::size_t length = random() % 20 == 0 ? 2000 + random() % 3000 : random() % 45;
      while (line.size() < length) line += alphabet[random() % alphabet.size()];
      input += line;
      input += lineEnds[random() % 3];
      previous = line;
    }
    const std::string expected = expectedSort(input);
    for (std::size_t budget : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{600}, std::size_t{64}}) {
      FailureLog failures;
      std::vector<std::string> leftOver;
      EXPECT_EQ(sortBytes(input, budget, failures, &leftOver), expected) << "seed " << seed << " budget " << budget;
      EXPECT_TRUE(failures.empty());
      EXPECT_EQ(leftOver, (std::vector<std::string>{"in", "out"}));
    }
  }
}

TEST(SortStep, AFailedCallOnAnyFileIsNotedAndNoSortedRunFileStays) {
  const std::vector<std::string> lines = recordLikeLines(450, 3);
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  const std::string input = joinLines(lines);
  const std::string expected = joinLines(sorted);
  constexpr std::size_t BUDGET = 600;  // more sorted run files than one merge reads

  using platform::SystemCall;
  platform::setFaultPlan({});
  {
    FailureLog failures;
    ASSERT_EQ(sortBytes(input, BUDGET, failures), expected);
  }
  for (SystemCall call :
       {SystemCall::Open, SystemCall::Read, SystemCall::Write, SystemCall::Close, SystemCall::Delete}) {
    platform::setFaultPlan({});
    {
      FailureLog failures;
      sortBytes(input, BUDGET, failures);
    }
    const int calls = platform::faultCallCount(call);
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(n));
      platform::setFaultPlan({call, n, EIO});
      FailureLog failures;
      std::vector<std::string> leftOver;
      const std::string output = sortBytes(input, BUDGET, failures, &leftOver);
      if (!platform::faultInjected()) continue;  // a call of the test's own file handling
      if (failures.empty()) {
        EXPECT_EQ(output, expected);
      } else {
        // Each failure names its file and the system's reason, whose words differ between
        // systems (the injected number is the platform's own error code).
        for (const std::string& message : failures.messages()) {
          const std::size_t reason = message.find(": ", std::string_view("tallyrep: ").size());
          EXPECT_EQ(message.rfind("tallyrep: cannot ", 0), 0u) << message;
          EXPECT_TRUE(reason != std::string::npos && reason + 2 < message.size()) << message;
        }
      }
      for (const std::string& name : leftOver) {
        if (name == "in" || name == "out") continue;
        bool deletionNoted = false;
        for (const std::string& message : failures.messages()) {
          deletionNoted |= message.find("cannot delete " + name + ":") != std::string::npos;
        }
        EXPECT_TRUE(deletionNoted) << name << " left behind";
      }
    }
  }
  platform::setFaultPlan({});
}

TEST(SortStep, EmptyInputGivesAnEmptyFileAndAMissingInputIsAFailure) {
  FailureLog failures;
  EXPECT_EQ(sortThroughFiles({}, 1 << 20, failures), "");
  EXPECT_TRUE(failures.empty());

  testing::TempDir dir;
  dir.write("out", "stale sorted records\r\n");
  {
    testing::ScopedCurrentDirectory inside(dir.path());
    sortAsTheDriverDoes("missing", 1 << 20, failures);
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
  SortedRunNames sortedRunNames("sorted");
  EXPECT_FALSE(runSortStep(sortedRunNames));
  EXPECT_EQ(dir.read(std::string(SORTED_RECORDS_FILE)), "a\r\nb\r\n");
  EXPECT_EQ(dir.read(std::string(RAW_RECORDS_FILE)), "b\r\na\r\n") << "left unchanged";
}

}  // namespace
}  // namespace tallyrep
