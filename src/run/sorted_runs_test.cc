#include "run/sorted_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testing/fault_plan.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using Record = std::pair<std::string, std::string>;  // text, payload

constexpr std::size_t PAYLOAD = 4;

class Collect final : public SortedRunConsumer {
 public:
  void put(std::string_view text, const char* payload) override {
    records.emplace_back(std::string(text), std::string(payload, PAYLOAD));
  }
  std::vector<Record> records;
};

// Texts that share long beginnings, of every length, with bytes from all over the range.
std::vector<Record> randomRecords(std::mt19937& random, std::size_t count) {
  const std::string alphabet("\0 AB\x7F\x80\xFF", 7);
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = i > 0 && random() % 3 == 0 ? records.back().first.substr(0, random() % 30) : "";
    const std::size_t length = random() % 20 == 0 ? 300 + random() % 300 : random() % 40;
    while (text.size() < length) text += alphabet[random() % alphabet.size()];
    std::string payload(PAYLOAD, '\0');
    for (char& c : payload) c = static_cast<char>(random());
    records.emplace_back(text, payload);
  }
  return records;
}

void deleteAll(const SortedRunNames& names) {
  for (const std::string& name : names.made()) EXPECT_FALSE(platform::deleteFile(name)) << name;
}

// Writes the records, in `runCount` sorted runs, into the current directory.
std::vector<std::string> writeRuns(std::vector<Record> records, std::size_t runCount, SortedRunNames& names) {
  std::vector<std::string> runs;
  for (std::size_t r = 0; r < runCount; ++r) {
    std::vector<Record> part;
    for (std::size_t i = r; i < records.size(); i += runCount) part.push_back(records[i]);
    std::sort(part.begin(), part.end(), [](const Record& a, const Record& b) { return a.first < b.first; });
    runs.push_back(names.next());
    SortedRunWriter writer(PAYLOAD);
    EXPECT_FALSE(writer.open(runs.back()));
    for (const Record& record : part) writer.put(record.first, record.second.data());
    EXPECT_FALSE(writer.close());
  }
  return runs;
}

// Records in byte order of their texts; records with equal texts in any order.
std::vector<Record> sortedAll(std::vector<Record> records) {
  std::sort(records.begin(), records.end());
  return records;
}

TEST(SortedRuns, MergeGivesEveryRecordInByteOrderWithItsPayloadInRoundsWhenThereAreMany) {
  for (std::size_t runCount : {std::size_t{1}, std::size_t{7}, MAX_MERGE_WIDTH + 1, 3 * MAX_MERGE_WIDTH}) {
    SCOPED_TRACE("runs " + std::to_string(runCount));
    testing::TempDir dir;
    testing::ScopedCurrentDirectory inside(dir.path());
    std::mt19937 random(static_cast<unsigned>(runCount));
    const std::vector<Record> records = randomRecords(random, 2000);
    SortedRunNames names("run");
    std::vector<std::string> runs = writeRuns(records, runCount, names);
    Collect out;
    ASSERT_FALSE(mergeSortedRuns(runs, names, PAYLOAD, 1 << 20, out));
    // Equal texts may come in any order: compare as sorted pairs, and check the text order.
    EXPECT_TRUE(std::is_sorted(out.records.begin(), out.records.end(),
                               [](const Record& a, const Record& b) { return a.first < b.first; }));
    EXPECT_EQ(sortedAll(out.records), sortedAll(records));
    EXPECT_LE(runs.size(), MAX_MERGE_WIDTH);
    // The runs merged in rounds are gone; those left are what a second merge reads again.
    EXPECT_EQ(dir.entries().size(), runs.size());
    Collect again;
    ASSERT_FALSE(mergeSortedRuns(runs, names, PAYLOAD, 1 << 20, again));
    EXPECT_EQ(again.records, out.records);
    deleteAll(names);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// Every open of a run for reading that finds no descriptor left makes the merge take fewer at
// a time, whichever open it is.
TEST(SortedRuns, ARunOutOfDescriptorsMergesFewerAtATime) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  std::mt19937 random(3);
  const std::vector<Record> records = randomRecords(random, 500);
  for (int failAt : {3, 4, 10, 40}) {
    SCOPED_TRACE("open #" + std::to_string(failAt) + " fails");
    SortedRunNames names("run");
    std::vector<std::string> runs = writeRuns(records, 40, names);
    Collect out;
    platform::setFaultPlan({platform::SystemCall::Open, failAt, platform::TOO_MANY_OPEN_FILES});
    const platform::FileOutcome failure = mergeSortedRuns(runs, names, PAYLOAD, 1 << 20, out);
    EXPECT_TRUE(platform::faultInjected());
    platform::setFaultPlan({});
    ASSERT_FALSE(failure) << failure->name << ": " << failure->error.reason;
    EXPECT_EQ(sortedAll(out.records), sortedAll(records));
    deleteAll(names);
  }
  // With fewer than two runs open there is nothing to merge: that is a failure.
  SortedRunNames names("run");
  std::vector<std::string> runs = writeRuns(records, 40, names);
  Collect out;
  platform::setFaultPlan({platform::SystemCall::Open, 2, platform::TOO_MANY_OPEN_FILES});
  const platform::FileOutcome failure = mergeSortedRuns(runs, names, PAYLOAD, 1 << 20, out);
  platform::setFaultPlan({});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->action, "read");
  EXPECT_EQ(failure->name, "run2");
  deleteAll(names);
}

TEST(SortedRuns, ARunCutShortOrDamagedIsAReadFailureNotAnEnd) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  std::mt19937 random(5);
  const std::vector<Record> records = randomRecords(random, 300);
  SortedRunNames names("run");
  std::vector<std::string> runs = writeRuns(records, 2, names);
  const std::string whole = dir.read("run1");
  const std::string damages[] = {
      whole.substr(0, whole.size() - 1),                  // the last payload cut short
      whole.substr(0, whole.size() / 2),                  // cut anywhere
      whole + "\x05",                                     // a record begun, never ended
      whole + std::string(12, '\xFF'),                    // a number that never ends
      std::string("\x7F\x01" "a") + whole.substr(3),      // shares more than the text before it had
  };
  for (const std::string& damaged : damages) {
    dir.write("run1", damaged);
    Collect out;
    std::vector<std::string> both = runs;
    const platform::FileOutcome failure = mergeSortedRuns(both, names, PAYLOAD, 1 << 20, out);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->action, "read");
    EXPECT_EQ(failure->name, "run1");
    EXPECT_EQ(failure->error.reason, "the run file is cut short or damaged");
  }
  deleteAll(names);
}

}  // namespace
}  // namespace tallyrep
