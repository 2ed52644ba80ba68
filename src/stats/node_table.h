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
// Memory is bounded by a budget; a board with more distinct session keys than it holds also
// goes the sorted way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "extract/transfer_record.h"
#include "run/line_writer.h"
#include "stats/node_aggregation.h"

namespace tallyrep {

// Two tables of a year of a busy board's logs (two or three hundred nodes on every day of the
// year) fit in it.
inline constexpr std::size_t DEFAULT_NODE_TABLE_BUDGET = 24 * 1024 * 1024;

// Bytes that node tables may hold together, shared by tables filled on different threads.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t bytes) : left_(bytes) {}
  // Takes `bytes` if that many are left.
  bool take(std::size_t bytes);
  void giveBack(std::size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

class NodeTable final : public TransferSink {
 public:
  explicit NodeTable(MemoryBudget& budget);
  ~NodeTable();
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  void addTransfer(std::string_view key, std::string_view direction, std::string_view countText,
                   std::int64_t count) override;
  bool accepting() const override { return !declined_; }

  // True once a key did not fit the budget: the table no longer holds every transfer, and
  // takes no more.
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
  static constexpr std::size_t BLOCK_ENTRIES = 2048;  // entries are kept in blocks, never moved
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
  std::uint32_t findOrAdd(std::string_view paddedKey, std::uint64_t hash);
  std::uint32_t add(std::string_view paddedKey, std::uint64_t hash, std::size_t slot);
  bool grow();
  bool take(std::size_t bytes);
  // The entries' directions that hold files, in the order of their records.
  const std::vector<std::uint32_t>& sortedItems();

  MemoryBudget& budget_;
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

// The rows of the transfers of one or more tables (the log scan passes fill one each), as
// aggregation of the sorted records of all of them would give them.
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

 private:
  void group(NodeGrouper& grouper);
  std::vector<NodeTable*> tables_;
};

}  // namespace tallyrep
