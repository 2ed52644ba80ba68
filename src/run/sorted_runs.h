// Sorted run files: what tallyrep orders but cannot hold in memory goes to files beside the
// report, each in ascending order, and the files are merged. This is the one k-way merge of the
// program: the sort step writes sorted run files of record lines, the node table of its sums
// per address word.
//
// A sorted run file holds items: a text, by whose bytes the items are ordered (plain byte
// order: bytes compared unsigned, a text before every longer text it begins), and a payload of
// a size fixed for the file (none for plain lines), carried along unread. On disk each item is
// the number of leading bytes its text shares with the text before it, the number of text
// bytes after those (both base 128, low digits first, the high bit marking that more follow),
// those bytes and the payload: sorted texts share most of their bytes with their neighbour.
//
// A sorted run file that cannot be read back whole (cut short, damaged, a failed read) is a
// failure like any other, never a quiet end of the file.
#pragma once

#include <cassert>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "run/line_writer.h"

namespace tallyrep {

/// The names of one kind of sorted run file (a prefix and a number), made as needed. The files
/// are the owner's to delete: made() lists every one.
class SortedRunNames {
 public:
  explicit SortedRunNames(std::string_view prefix) : prefix_(prefix) {}
  std::string next();
  const std::vector<std::string>& made() const { return made_; }

 private:
  std::string prefix_;
  std::vector<std::string> made_;
};

/// Where a merge puts the items, in order.
class SortedRunConsumer {
 public:
  virtual void put(std::string_view text, const char* payload) = 0;

 protected:
  ~SortedRunConsumer() = default;
};

/// Writes one sorted run file; as a consumer, it takes what a merge gives.
class SortedRunWriter final : public SortedRunConsumer {
 public:
  explicit SortedRunWriter(std::size_t payloadSize) : payloadSize_(payloadSize) {}

  // Creates the file.
  [[nodiscard]] platform::FileOutcome open(std::string_view name);
  // Texts must come in ascending order; `payload` has the file's payload size.
  void put(std::string_view text, const char* payload = nullptr) override;
  // Writes out what is buffered and closes; fails when a write since open() failed.
  [[nodiscard]] platform::FileOutcome close();

 private:
  std::size_t payloadSize_;
  std::string name_;
  LineWriter out_;
  std::string previous_;
};

/// Reads one sorted run file, item by item.
class SortedRunReader {
 public:
  SortedRunReader(std::size_t payloadSize, std::size_t bufferSize);
  SortedRunReader(const SortedRunReader&) = delete;
  SortedRunReader& operator=(const SortedRunReader&) = delete;
  // A reader left open has not reported its failures: only an exception may leave one so.
  ~SortedRunReader() { assert(!file_.isOpen() || std::uncaught_exceptions() > 0); }

  [[nodiscard]] platform::FileOutcome open(std::string_view name);
  // Moves to the next item; false at the end of the file or after a failure.
  bool next();
  std::string_view text() const { return text_; }
  const char* payload() const { return payload_.data(); }
  // Closes; fails when the file could not be read to its end.
  [[nodiscard]] platform::FileOutcome close();

 private:
  bool fillAtLeast(std::size_t wanted);
  bool takeNumber(std::size_t& value);
  bool damaged();

  std::size_t payloadSize_;
  std::size_t bufferSize_;
  std::string name_;
  std::string buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  platform::InputFile file_;
  std::string text_;
  std::string payload_;
  std::optional<platform::SystemError> failure_;
};

// How many sorted run files one merge reads at once, at most.
inline constexpr std::size_t MAX_MERGE_WIDTH = 128;

// Merges the sorted run files named in `files` (items of `payloadSize`) into `out`, in byte
// order of their texts; items with equal texts come one after the other, in no particular
// order. Reading needs a file descriptor per file: more files than `maxWidth`, or than the
// process may open at once, are first merged in rounds into files named by `names`, and the
// files merged so are deleted. `files` is left naming the files of the last merge, so that
// merging again costs no more rounds. The files share `memoryBudget` to read with. Fails when a
// file could not be opened, read, written or deleted.
[[nodiscard]] platform::FileOutcome mergeSortedRuns(std::vector<std::string>& files, SortedRunNames& names,
                                                    std::size_t payloadSize, std::size_t memoryBudget,
                                                    SortedRunConsumer& out, std::size_t maxWidth = MAX_MERGE_WIDTH);

}  // namespace tallyrep
