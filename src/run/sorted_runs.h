// Sorted runs: what a run orders but cannot hold in memory goes to files beside the report, each
// in ascending order, and the files are merged. The sort step writes runs of record lines, the
// node table runs of its sums per session key and direction.
//
// A run holds records: a text, by whose bytes the records are ordered (plain byte order: bytes
// compared unsigned, a text before every longer text it begins), and a payload of a size fixed
// for the run (none for plain lines), carried along unread. On disk each record is the number
// of leading bytes its text shares with the text before it, the number of text bytes after
// those (both base 128, low digits first, the high bit marking that more follow), those bytes
// and the payload: sorted texts share most of their bytes with their neighbour.
//
// A run file that cannot be read back whole (cut short, damaged, a failed read) is a failure
// like any other, never a quiet end of the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "run/failure_log.h"
#include "run/line_writer.h"

namespace tallyrep {

// The names of one kind of run file (a prefix and a number), made as needed. The files are the
// owner's to delete: deleteAll() deletes every one made, and a failed delete is noted.
class RunFileNames {
 public:
  explicit RunFileNames(std::string_view prefix) : prefix_(prefix) {}
  std::string next();
  const std::vector<std::string>& made() const { return made_; }
  void deleteAll(FailureLog& failures);

 private:
  std::string prefix_;
  std::vector<std::string> made_;
};

class RunWriter {
 public:
  explicit RunWriter(std::size_t payloadSize) : payloadSize_(payloadSize) {}

  // Creates the run file. A failure is returned, and kept for close().
  platform::Outcome open(std::string_view name);
  // Texts must come in ascending order; `payload` has the run's payload size.
  void put(std::string_view text, const char* payload = nullptr);
  // Writes out what is buffered and closes; a failure since open() is noted, and false returned.
  bool close(FailureLog& failures);

 private:
  std::size_t payloadSize_;
  std::string name_;
  LineWriter out_;
  std::string previous_;
};

class RunReader {
 public:
  RunReader(std::size_t payloadSize, std::size_t blockSize);
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  platform::Outcome open(std::string_view name);
  // Moves to the next record; false at the end of the run or after a failure.
  bool next();
  std::string_view text() const { return text_; }
  const char* payload() const { return payload_.data(); }
  // Why the run could not be read to its end, if it could not.
  const std::optional<platform::SystemError>& failure() const { return failure_; }

 private:
  bool fillAtLeast(std::size_t wanted);
  bool takeNumber(std::size_t& value);
  bool damaged();

  std::size_t payloadSize_;
  std::size_t blockSize_;
  std::string block_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  platform::InputFile file_;
  std::string text_;
  std::string payload_;
  std::optional<platform::SystemError> failure_;
};

// Where a merge puts the records, in order.
class RunConsumer {
 public:
  virtual void put(std::string_view text, const char* payload) = 0;

 protected:
  ~RunConsumer() = default;
};

// How many runs one merge reads at once, at most.
inline constexpr std::size_t MAX_MERGE_WIDTH = 128;

// Merges the runs named in `runs` (records of `payloadSize`) into `out`, in byte order of their
// texts; records with equal texts come one after the other, in no particular order. Reading
// needs a file descriptor per run: more runs than `maxWidth`, or than the process may open at
// once, are first merged in rounds into runs named by `names`, and the runs merged so are
// deleted. `runs` is left naming the runs of the last merge, so that merging again costs no
// more rounds. The runs share `memoryBudget` to read with. False when a run could not be
// opened, read or written; the failure is noted.
bool mergeRuns(std::vector<std::string>& runs, RunFileNames& names, std::size_t payloadSize,
               std::size_t memoryBudget, RunConsumer& out, FailureLog& failures,
               std::size_t maxWidth = MAX_MERGE_WIDTH);

}  // namespace tallyrep
