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
// run files, such a table declines. The sorting and writing of a spill is done on a thread of
// its own while the table fills again, in memory of its own: a table that may spill holds its
// entries twice over, and so half as many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/numbers.h"
#include "common/sums.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"
#include "run/sorted_runs.h"
#include "stats/node_aggregation.h"

namespace tallyrep {

// The memory of the table: about half a million addresses fit in it. A hub's logs name a few
// thousand; damaged logs, or a poller walking a node list, may name millions, and then it
// writes sorted run files.
inline constexpr std::size_t DEFAULT_NODE_TABLE_BUDGET = 40 * 1024 * 1024;

/// The transfers of a run summed per address word, in memory or in sorted run files.
class NodeTable final : public TransferSink {
 public:
  // With `sortedRunNames`, a table whose budget is spent writes a sorted run file so named and
  // goes on; its files are merged `mergeWidth` at a time at most.
  explicit NodeTable(std::size_t budget, SortedRunNames* sortedRunNames = nullptr,
                     std::size_t mergeWidth = MAX_MERGE_WIDTH);
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;
  ~NodeTable();

  void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                   std::int64_t count) override;
  bool takesSums() const override { return true; }
  void addSums(std::string_view key, const DirectionSums& received, const DirectionSums& sent) override;
  bool accepting() const override { return !declined_; }
  bool wantsHints() const override;
  void expect(std::string_view key) override;

  // True once the table cannot give the rows: a key found no room and there were no names for
  // sorted run files (or writing a sorted run file failed), or counts of both signs passed the
  // 64-bit range together. It then takes no more transfers.
  bool declined() const { return declined_; }
  // Takes out the failure to write a sorted run file, if there was one, once the spill under way
  // is done; nothing is left to take after it.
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
  // From this many slots on (256 KiB of them), the table asks for the keys of the sessions to come.
  static constexpr std::size_t HINTED_SLOTS = 1 << 16;
  // From this many entries on, a spill sorts and writes the table's two halves at once.
  static constexpr std::size_t TWO_THREAD_SPILL = 1 << 16;
  // The memory an entry takes: itself, and at most four hash slots; in a table that may spill,
  // itself twice (the entries a spill is writing).
  static constexpr std::size_t ENTRY_COST = sizeof(Entry) + 4 * sizeof(std::uint32_t);
  static constexpr std::size_t SPILLING_ENTRY_COST = ENTRY_COST + sizeof(Entry);

  std::string_view keyOf(const Entry& entry) const { return keyOf(entry, longKeys_); }
  static std::string_view keyOf(const Entry& entry, const std::vector<std::string>& longKeys);
  void startSession(std::string_view key);
  // The entry of the key's address word, added when there is none; NO_ENTRY when there is no room.
  std::uint32_t findOrAdd(std::string_view paddedKey, std::size_t wordLength, std::uint64_t hash);
  void setKey(Entry& entry, std::string_view paddedKey, Direction last);
  bool roomFor(std::size_t keySize) const;
  void grow();
  static void sortEntries(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last,
                          const std::vector<std::string>& longKeys);
  // Sorts the entries from `first` to `last` and writes them into a new sorted run file.
  static platform::FileOutcome writeEntries(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last,
                                            const std::vector<std::string>& longKeys, const std::string& name);
  // Hands every entry to a spill, which writes them into new sorted run files, and empties the
  // table; false when the spill before failed.
  bool spill();
  // Writes the entries handed to the spill; on the spill's thread.
  platform::FileOutcome writeSpilled(const std::vector<std::string>& names);
  // Waits for the spill under way; false, and the table declined, when it failed. Rethrows what
  // it threw.
  bool finishSpill();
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
  // The entries handed to the spill under way, if there is one, and the spill's own.
  std::vector<Entry> spilledEntries_;
  std::vector<std::string> spilledLongKeys_;
  std::size_t spilledLongKeyBytes_ = 0;
  std::thread spill_;
  std::exception_ptr spillThrown_;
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
