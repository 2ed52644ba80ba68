#include "run/sorted_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testing/fault_plan.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

using Item = std::pair<std::string, std::string>;  // text, payload

constexpr std::size_t PAYLOAD = 4;

class Collect final : public SortedRunConsumer {
 public:
  void put(std::string_view text, const char* payload) override {
    items.emplace_back(std::string(text), std::string(payload, PAYLOAD));
  }
  std::vector<Item> items;
};

// Texts that share long beginnings, of every length, with bytes from all over the range; the
// same for the same seed.
std::vector<Item> randomItems(unsigned seed, std::size_t count) {
  std::mt19937 random(seed);
  const std::string alphabet("\0 AB\x7F\x80\xFF", 7);
  std::vector<Item> items;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = i > 0 && random() % 3 == 0 ? items.back().first.substr(0, random() % 30) : "";
    const std::size_t length = random() % 20 == 0 ? 300 + random() % 300 : random() % 40;
    while (text.size() < length) text += alphabet[random() % alphabet.size()];
    std::string payload(PAYLOAD, '\0');
    for (char& c : payload) c = static_cast<char>(random());
    items.emplace_back(text, payload);
  }
  return items;
}

void deleteAll(const SortedRunNames& names) {
  for (const std::string& name : names.made()) EXPECT_FALSE(platform::deleteFile(name)) << name;
}

// Writes the items into `fileCount` sorted run files in the current directory.
std::vector<std::string> writeFiles(std::vector<Item> items, std::size_t fileCount, SortedRunNames& names) {
  std::vector<std::string> files;
  for (std::size_t r = 0; r < fileCount; ++r) {
    std::vector<Item> part;
    for (std::size_t i = r; i < items.size(); i += fileCount) part.push_back(items[i]);
    std::sort(part.begin(), part.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
    files.push_back(names.next());
    SortedRunWriter writer(PAYLOAD);
    EXPECT_FALSE(writer.open(files.back()));
    for (const Item& item : part) writer.put(item.first, item.second.data());
    EXPECT_FALSE(writer.close());
  }
  return files;
}

// Items in byte order of their texts; items with equal texts in any order.
std::vector<Item> sortedAll(std::vector<Item> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// (30,000 items are a few batches for the consumer's thread.)
TEST(SortedRuns, MergeGivesEveryItemInByteOrderWithItsPayloadInRoundsWhenThereAreMany) {
  const std::pair<std::size_t, std::size_t> ways[] = {
      {1, 2000}, {7, 30000}, {MAX_MERGE_WIDTH + 1, 30000}, {3 * MAX_MERGE_WIDTH, 2000}};
  for (const auto& [fileCount, itemCount] : ways) {
    SCOPED_TRACE("files " + std::to_string(fileCount) + ", items " + std::to_string(itemCount));
    testing::TempDir dir;
    testing::ScopedCurrentDirectory inside(dir.path());
    const std::vector<Item> items = randomItems(static_cast<unsigned>(fileCount), itemCount);
    SortedRunNames names("sorted");
    std::vector<std::string> files = writeFiles(items, fileCount, names);
    Collect out;
    ASSERT_FALSE(mergeSortedRuns(files, names, PAYLOAD, 1 << 20, out));
    // Equal texts may come in any order: compare as sorted pairs, and check the text order.
    EXPECT_TRUE(std::is_sorted(out.items.begin(), out.items.end(),
                               [](const Item& a, const Item& b) { return a.first < b.first; }));
    EXPECT_EQ(sortedAll(out.items), sortedAll(items));
    EXPECT_LE(files.size(), MAX_MERGE_WIDTH);
    // The files merged in rounds are gone; those left are what a second merge reads again.
    EXPECT_EQ(dir.entries().size(), files.size());
    Collect again;
    ASSERT_FALSE(mergeSortedRuns(files, names, PAYLOAD, 1 << 20, again));
    EXPECT_EQ(again.items, out.items);
    deleteAll(names);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// Every open of a sorted run file for reading that finds no descriptor left makes the merge
// take fewer at a time, whichever open it is.
TEST(SortedRuns, ARunOutOfDescriptorsMergesFewerAtATime) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  const std::vector<Item> items = randomItems(3, 500);
  for (int failAt : {3, 4, 10, 40}) {
    SCOPED_TRACE("open #" + std::to_string(failAt) + " fails");
    SortedRunNames names("sorted");
    std::vector<std::string> files = writeFiles(items, 40, names);
    Collect out;
    platform::setFaultPlan({platform::SystemCall::Open, failAt, platform::TOO_MANY_OPEN_FILES});
    const platform::FileOutcome failure = mergeSortedRuns(files, names, PAYLOAD, 1 << 20, out);
    EXPECT_TRUE(platform::faultInjected());
    platform::setFaultPlan({});
    ASSERT_FALSE(failure) << failure->name << ": " << failure->error.reason;
    EXPECT_EQ(sortedAll(out.items), sortedAll(items));
    deleteAll(names);
  }
  // With fewer than two files open there is nothing to merge: that is a failure.
  SortedRunNames names("sorted");
  std::vector<std::string> files = writeFiles(items, 40, names);
  Collect out;
  platform::setFaultPlan({platform::SystemCall::Open, 2, platform::TOO_MANY_OPEN_FILES});
  const platform::FileOutcome failure = mergeSortedRuns(files, names, PAYLOAD, 1 << 20, out);
  platform::setFaultPlan({});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->action, "read");
  EXPECT_EQ(failure->name, "sorted2");
  deleteAll(names);
}

// The file a merge round writes needs a descriptor too: when there is none left, the round
// merges one file fewer; any other reason it cannot be made fails the merge, naming it.
TEST(SortedRuns, ARoundWhoseFileCannotBeMadeMergesFewerOnlyForWantOfDescriptors) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  const std::vector<Item> items = randomItems(7, 300);
  constexpr std::size_t FILES = 10;
  constexpr std::size_t WIDTH = 4;  // the first round opens four files, then its own
  constexpr int ROUND_FILE_OPEN = static_cast<int>(WIDTH) + 1;
  for (int error : {platform::TOO_MANY_OPEN_FILES, ENOSPC, EACCES}) {
    SCOPED_TRACE("the round's file fails with error " + std::to_string(error));
    SortedRunNames names("sorted");
    std::vector<std::string> files = writeFiles(items, FILES, names);
    Collect out;
    platform::setFaultPlan({platform::SystemCall::Open, ROUND_FILE_OPEN, error});
    const platform::FileOutcome failure = mergeSortedRuns(files, names, PAYLOAD, 1 << 20, out, WIDTH);
    EXPECT_TRUE(platform::faultInjected());
    platform::setFaultPlan({});
    if (error == platform::TOO_MANY_OPEN_FILES) {
      ASSERT_FALSE(failure) << failure->name << ": " << failure->error.reason;
      EXPECT_EQ(sortedAll(out.items), sortedAll(items));
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->action, "create");
      EXPECT_EQ(failure->name, "sorted" + std::to_string(FILES + 1));
      EXPECT_EQ(failure->error.code, error);
      EXPECT_TRUE(out.items.empty());
    }
    deleteAll(names);
  }
}

// A file's last item ends wherever a read of the smallest buffer may: at its end, in its text
// or in its payload, which the next read finishes exactly at the end of the file.
TEST(SortedRuns, AnItemIsReadWholeWhereverTheBufferEndsInIt) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  for (std::size_t length = 4080; length <= 4100; ++length) {
    SortedRunNames names("sorted");
    const Item item{std::string(length, 'a'), "pqrs"};
    const std::vector<std::string> files = writeFiles({item}, 1, names);
    SortedRunReader reader(PAYLOAD, 4096);
    ASSERT_FALSE(reader.open(files[0]));
    EXPECT_TRUE(reader.next()) << length;
    EXPECT_EQ(reader.text(), item.first) << length;
    EXPECT_EQ(std::string(reader.payload(), PAYLOAD), item.second) << length;
    EXPECT_FALSE(reader.next()) << length;
    EXPECT_FALSE(reader.close()) << length;
    deleteAll(names);
  }
}

TEST(SortedRuns, ASortedRunFileCutShortOrDamagedIsAReadFailureNotAnEnd) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  const std::vector<Item> items = randomItems(5, 300);
  SortedRunNames names("sorted");
  std::vector<std::string> files = writeFiles(items, 2, names);
  const std::string whole = dir.read("sorted1");
  const std::string damages[] = {
      whole.substr(0, whole.size() - 1),                  // the last payload cut short
      whole.substr(0, whole.size() / 2),                  // cut anywhere
      whole + "\x05",                                     // an item begun, never ended
      whole + std::string(12, '\xFF'),                    // a number that never ends
      whole + '\0' + std::string(10, '\x80') + std::string(PAYLOAD, 'p'),  // nor one worth nothing
      std::string("\x7F\x01" "a") + whole.substr(3),      // shares more than the text before it had
  };
  for (const std::string& damaged : damages) {
    dir.write("sorted1", damaged);
    Collect out;
    std::vector<std::string> both = files;
    const platform::FileOutcome failure = mergeSortedRuns(both, names, PAYLOAD, 1 << 20, out);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->action, "read");
    EXPECT_EQ(failure->name, "sorted1");
    EXPECT_EQ(failure->error.reason, "the sorted run file is cut short or damaged");
    // What was given before is of the files; nothing of the damage is.
    std::multiset<Item> held(items.begin(), items.end());
    for (const Item& item : out.items) {
      const auto found = held.find(item);
      ASSERT_NE(found, held.end()) << "an item the files never held";
      held.erase(found);
    }
  }
  deleteAll(names);
}

// What the consumer throws, on the thread it takes the items on or on the merge's own, reaches
// the caller of the merge, whichever item it throws at: the first, one in the middle, the last.
TEST(SortedRuns, WhatTheConsumerThrowsReachesTheCallerOfTheMerge) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory inside(dir.path());
  const std::vector<Item> items = randomItems(9, 30000);
  SortedRunNames names("sorted");
  const std::vector<std::string> files = writeFiles(items, 3, names);
  class Thrower final : public SortedRunConsumer {
   public:
    explicit Thrower(std::size_t at) : at_(at) {}
    void put(std::string_view, const char*) override {
      if (++count_ == at_) throw std::runtime_error("full");
    }

   private:
    std::size_t at_;
    std::size_t count_ = 0;
  };
  for (const std::size_t at : {std::size_t{1}, std::size_t{15000}, items.size()}) {
    Thrower out(at);
    std::vector<std::string> all = files;
    EXPECT_THROW(static_cast<void>(mergeSortedRuns(all, names, PAYLOAD, 1 << 20, out)), std::runtime_error) << at;
  }
  deleteAll(names);
}

}  // namespace
}  // namespace tallyrep
