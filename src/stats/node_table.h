// The node table: the transfers of a run summed in memory per table row, so that the report's
// rows come without writing, sorting and reading back one record per file.
//
// A row groups the sorted records of one node address. The records whose keys have the same
// address word (the key's leading spaces and its first word) all begin with that word and a
// space, so sorted they lie together, and the row's address is that word trimmed. The table
// keeps, per address word, the files and bytes of each direction and the greatest record's key
// and direction, which give the row's last date; it gives them in the order of those records.
//
// Sums saturate at the 64-bit bounds, which makes them independent of the order of the records
// unless counts of both signs together pass the 64-bit range: hostile logs. Then the table
// declines, and the run makes its report from the sorted records.
//
// Memory is bounded by a budget. A table whose budget is spent writes its sums, in order, into
// a sorted run file (run/sorted_runs.h) and starts empty; the rows then come from its sorted
// run files, merged, where one address word may come more than once. Without names for sorted
// run files, such a table declines. A spill sorts and writes on a thread of its own while the
// table fills again, and two may be under way: a table that may spill holds its entries three
// times over, so a third as many.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "common/sums.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"
#include "run/sorted_runs.h"
#include "stats/node_aggregation.h"

namespace tallyrep {

// The memory of the table: about 80,000 addresses fit in it. A hub's logs name a few
// thousand; damaged logs, or a poller walking a node list, may name millions, and then it
// writes sorted run files. The dense board of the benchmark (3 million addresses) takes no
// longer with 8 or 40 MiB, and takes half the memory it took with 40.
inline constexpr std::size_t DEFAULT_NODE_TABLE_BUDGET = 16 * 1024 * 1024;

/// The transfers of a run summed per address word, in memory or in sorted run files.
class NodeTable final : public TransferSink {
 public:
  // With `sortedRunNames`, a table whose budget is spent writes a sorted run file so named and
  // goes on; its files are merged `mergeWidth` at a time at most.
  explicit NodeTable(std::size_t budget, SortedRunNames* sortedRunNames = nullptr,
                     std::size_t mergeWidth = MAX_MERGE_WIDTH);
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                   std::int64_t count) override;
  bool takesSums() const override { return true; }
  void addSums(std::string_view key, const DirectionSums& received, const DirectionSums& sent) override;
  bool accepting() const override { return !declined_; }

  // True once the table cannot give the rows: a key found no room and there were no names for
  // sorted run files (or writing a sorted run file failed), or counts of both signs passed the
  // 64-bit range together. It then takes no more transfers.
  bool declined() const { return declined_; }
  // Takes out the failure to write a sorted run file, once the spill under way is done.
  [[nodiscard]] platform::FileOutcome takeSpillFailure();

  // Hands the sums of each address word to `rows` in the order of their records. Fails when a
  // sorted run file cannot be read. No transfer may be added after this.
  [[nodiscard]] platform::FileOutcome giveRows(NodeGrouper& rows);

 private:
  // The sums of one address word. `key` holds the greatest key among its records, padded with
  // spaces to KEY_WIDTH; a longer one is in longKeys_[longKey - 1] and `key` holds its start.
  struct Entry {
    char key[KEY_WIDTH];
    std::uint32_t longKey;
    Direction last;  // of the greatest record
    DirectionSums received;
    DirectionSums sent;
  };
  // A spill under way: the entries handed to it, and its work.
  struct Spill {
    std::vector<Entry> entries;
    std::vector<std::string> longKeys;
    std::size_t longKeyBytes = 0;
    std::future<platform::FileOutcome> work;
  };
  // The spills that may be under way at once. With one, the fold of the dense board of the
  // benchmark (3 million addresses) waited for it a quarter of its scan; with two, the whole
  // run took a sixth less time.
  static constexpr std::size_t SPILLS = 2;
  // The memory an entry takes: itself, once in each spill, and at most four hash slots.
  static constexpr std::size_t ENTRY_COST = (1 + SPILLS) * sizeof(Entry) + 4 * sizeof(std::uint32_t);

  std::string_view keyOf(const Entry& entry) const { return keyOf(entry, longKeys_); }
  static std::string_view keyOf(const Entry& entry, const std::vector<std::string>& longKeys);
  void startSession(std::string_view key);
  // The entry of the key's address word, added when there is none; NO_ENTRY when there is no room.
  std::uint32_t findOrAdd(std::string_view paddedKey, std::size_t wordLength, std::uint64_t hash);
  void setKey(Entry& entry, std::string_view paddedKey, Direction last);
  bool roomFor(std::size_t keySize) const;
  void grow();
  static void sortEntries(std::vector<Entry>& entries, const std::vector<std::string>& longKeys);
  // Sorts the entries and writes them into a new sorted run file.
  static platform::FileOutcome writeEntries(std::vector<Entry>& entries, const std::vector<std::string>& longKeys,
                                            const std::string& name);
  // Hands every entry to a spill, which writes a sorted run file on its own thread, and empties
  // the table; false when a spill before failed.
  bool spill();
  // Waits for `spill`, rethrowing what it threw; false, declining, when it or one before failed.
  bool finishSpill(Spill& spill);
  // Waits for every spill under way; false, declining, when one failed.
  bool finishSpills();
  void clear();

  std::size_t budget_;
  SortedRunNames* sortedRunNames_;
  std::size_t mergeWidth_;
  std::vector<std::string> sortedRunFiles_;
  bool declined_ = false;
  platform::FileOutcome spillFailure_;

  std::vector<Entry> entries_;
  std::vector<std::string> longKeys_;
  std::size_t longKeyBytes_ = 0;
  // The spills, taken in turn.
  std::array<Spill, SPILLS> spills_;
  std::size_t nextSpill_ = 0;
  // Open addressing: each slot holds an entry index under a few bits of its word's hash, so that
  // most probes that do not match are told apart without touching the entry.
  std::vector<std::uint32_t> slots_;
  CountMagnitudes allCounts_;

  // The session of the latest transfer: its key as the scan gave it, its entry, and whether its
  // records of each direction come after the entry's greatest record.
  std::string sessionKey_;
  std::string paddedKey_;
  std::uint32_t session_;
  bool receivedIsGreater_ = false;
  bool sentIsGreater_ = false;
};

}  // namespace tallyrep
