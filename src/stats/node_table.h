// The node table: the transfers of a run summed in memory per session key and direction, so
// that the report's rows come without writing, sorting and reading back one record per file.
//
// The rows are those the sorted transfer records would give. Sorting whole records puts the
// records of one key and direction together (the key padded to KEY_WIDTH columns, then the
// direction word, is a prefix of all of them and of no other record), and orders these
// blocks by that prefix; only the byte count texts order the records within a block. So the
// table keeps one entry per padded key with a file count and a byte sum per direction, and
// orders entries by the same prefix. What the order within a block could still change is a
// saturating byte sum that mixes signs beyond the 64-bit range; such tables say so, and the
// run makes its report from the sorted records instead.
//
// Memory is bounded by a budget. A table whose budget is spent writes its entries, in order,
// into a run file and starts empty; the rows then come from its runs and what it holds,
// merged. Without run files, such a table declines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"
#include "run/line_writer.h"
#include "stats/node_aggregation.h"

namespace tallyrep {

// The memory of one table. A year of a busy board's log (three hundred nodes on every day of
// the year) fits in it.
inline constexpr std::size_t DEFAULT_NODE_TABLE_BUDGET = 12 * 1024 * 1024;

// Where tables write their runs: files named `prefix` and a number, which the owner deletes.
struct NodeRunFiles {
  explicit NodeRunFiles(std::string_view prefix) : prefix(prefix) {}
  std::string prefix;
  std::vector<std::string> names;  // every file made so far
  // The first failure to write one, and that file.
  std::optional<platform::SystemError> failure;
  std::string failedName;
};

class NodeTable final : public TransferSink {
 public:
  explicit NodeTable(std::size_t budget, NodeRunFiles* runFiles = nullptr);
  ~NodeTable() = default;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  void addTransfer(std::string_view key, std::string_view direction, std::string_view countText,
                   std::int64_t count) override;
  bool accepting() const override { return !declined_; }

  // True once the table cannot give the rows: a key did not fit the budget and there was no
  // run file to make room (or writing one failed). It then takes no more transfers.
  bool declined() const { return declined_; }
  // Puts the entries in the order of their records, as NodeTableRows needs them; the thread
  // that filled the table can do it while others still work.
  void sortEntries() { sortedItems(); }

 private:
  friend class NodeTableRows;

  struct Direction {
    std::int64_t files = 0;
    ByteSum bytes;
  };
  // A key of KEY_WIDTH bytes (every padded short key) stands in the entry; a longer one in
  // longKeys_ from `longKeyAt`.
  struct Entry {
    char key[KEY_WIDTH];
    std::uint32_t keyLength;
    std::uint32_t longKeyAt;
    Direction received;
    Direction sent;
  };
  static constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;
  static constexpr std::size_t BLOCK_ENTRIES = 256;  // entries are kept in blocks, never moved
  static constexpr std::uint64_t FREE_SLOT = ~std::uint64_t{0};
  // A slot holds the high half of its key's hash above the entry index, so that most probes
  // that do not match are told apart without touching the entry.
  static std::uint64_t slotOf(std::uint64_t hash, std::uint32_t index) { return (hash & ~0xFFFFFFFFULL) | index; }
  // The sums of the latest sessions, not yet added to their entries. Years of logs spread a
  // board's keys over more memory than the processor's caches hold, and the sessions of one
  // key are far apart, so finding an entry means waiting for memory; with a few sessions in
  // hand, their slots and entries are fetched ahead while the scan goes on.
  static constexpr std::size_t PENDING_SESSIONS = 8;
  struct Pending {
    std::string key;  // padded
    std::uint64_t hash = 0;
    Direction received;
    Direction sent;
  };

  Entry& entry(std::uint32_t index) { return blocks_[index / BLOCK_ENTRIES][index % BLOCK_ENTRIES]; }
  const Entry& entry(std::uint32_t index) const { return blocks_[index / BLOCK_ENTRIES][index % BLOCK_ENTRIES]; }
  std::string_view keyOf(const Entry& entry) const {
    return entry.keyLength == KEY_WIDTH ? std::string_view(entry.key, KEY_WIDTH)
                                        : std::string_view(longKeys_.data() + entry.longKeyAt, entry.keyLength);
  }
  void startSession(std::string_view key);
  void settleOldest();
  void settle();  // every pending session
  const Direction& side(std::uint32_t item) const {
    return (item & 1) != 0 ? entry(item >> 1).sent : entry(item >> 1).received;
  }
  void writeRunLine(LineWriter& run, std::uint32_t item) const;
  std::uint32_t findOrAdd(std::string_view paddedKey, std::uint64_t hash);
  std::uint32_t add(std::string_view paddedKey, std::uint64_t hash, std::size_t slot);
  bool grow();
  bool take(std::size_t bytes);
  void spill();
  // The entries' directions that hold files, in the order of their records.
  const std::vector<std::uint32_t>& sortedItems();

  std::size_t budget_;
  NodeRunFiles* runFiles_;
  std::vector<std::string> runs_;  // the run files of this table
  std::size_t taken_ = 0;
  bool declined_ = false;
  std::uint32_t size_ = 0;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::string longKeys_;
  std::vector<std::uint64_t> slots_;  // open addressing (see slotOf), FREE_SLOT where free
  ByteSum allBytes_;  // the counts of every entry together
  Pending pending_[PENDING_SESSIONS];
  std::size_t oldest_ = 0;
  std::size_t pendingCount_ = 0;
  std::string lastKey_;  // the key of the latest transfer, as the scan gave it
  // Entry index * 2, plus 1 for the sent direction.
  std::vector<std::uint32_t> items_;
  bool sorted_ = false;
};

// The rows of the transfers of one or more tables (the scan's two workers and its join fill one
// each), as aggregation of the sorted records of all of them would give them.
class NodeTableRows {
 public:
  explicit NodeTableRows(std::vector<NodeTable*> tables) : tables_(std::move(tables)) {}
  // True when the rows can be told from the sums (see above): no table declined, and no
  // group's byte sum depends on the order of its records (which is checked group by group
  // only when all counts together could make it so).
  bool exact();
  // Writes one row per node group and the table's closing border, and fills the totals files,
  // bytesSent and bytesReceived.
  void write(LineWriter& report, GrandTotals& totals);

  // Run files that could not be read, and why.
  struct ReadFailure {
    std::string name;
    platform::SystemError error;
  };
  const std::vector<ReadFailure>& readFailures() const { return readFailures_; }

 private:
  void group(NodeGrouper& grouper);
  std::vector<NodeTable*> tables_;
  std::vector<ReadFailure> readFailures_;
};

}  // namespace tallyrep
