// The node table: the transfers of a run summed in memory per table row, so that the report's
// rows come without writing, sorting and reading back one record per file.
//
// The rows are those the sorted transfer records would give. A row's address is the first
// word of the session key, and sorted, the records whose keys begin with the same address
// part (their leading spaces, that word and the space after it) lie together, since no
// address part begins another. A row groups such records: it adds their files and bytes, and
// takes its last date from the last record. So the table
// keeps, per address part, the sums of each direction and the text (padded key and direction
// word) of the greatest record, and gives them in the order of those texts. What the order of
// the records could still change is a saturating byte sum that mixes signs beyond the 64-bit
// range; NodeTableRows says when that can happen, and the run then makes its report from the
// sorted records instead.
//
// Memory is bounded by a budget. A table whose budget is spent writes its sums, in order, into
// a sorted run file (run/sorted_runs.h) and starts empty; the rows then come from its runs,
// merged, where one address part may come more than once. Without run files, such a table
// declines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/numbers.h"
#include "common/records.h"
#include "extract/transfer_record.h"
#include "run/failure_log.h"
#include "run/line_writer.h"
#include "run/sorted_runs.h"
#include "stats/node_aggregation.h"

namespace tallyrep {

// The memory of the table: some 600,000 addresses fit in it. A hub's logs name a few thousand;
// damaged logs, or a poller walking a node list, may name millions, and then it spills.
inline constexpr std::size_t DEFAULT_NODE_TABLE_BUDGET = 40 * 1024 * 1024;

// The files, and the byte sums, of one key and direction.
struct NodeSums {
  std::uint64_t files = 0;
  ByteSum bytes;

  void add(const NodeSums& other) {
    files += other.files;
    bytes.add(other.bytes);
  }
};

class NodeTable final : public TransferSink {
 public:
  // With `runNames`, a table whose budget is spent writes a run file so named and goes on; its
  // runs are merged `mergeWidth` at a time at most.
  explicit NodeTable(std::size_t budget, RunFileNames* runNames = nullptr, std::size_t mergeWidth = MAX_MERGE_WIDTH);
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  void addTransfer(std::string_view key, Direction direction, std::string_view countText,
                   std::int64_t count) override;
  bool accepting() const override { return !declined_; }

  // Adds the sessions still held back to the table; after that, declined() is final.
  void addHeldSessions();
  // True once the table cannot give the rows: a key did not fit the budget and there was no
  // run file to make room (or writing one failed). It then takes no more transfers.
  bool declined() const { return declined_; }
  // The run files that could not be written.
  const FailureLog& failures() const { return failures_; }

  // The counts of every transfer taken, together.
  const ByteSum& allBytes() const { return allBytes_; }

  // The sums of each address part's records, in the order of their records: to `out` as sorted
  // run records, whose text is that of the greatest record (the padded key and the direction
  // word) and whose payload is the received and the sent NodeSums (RUN_PAYLOAD_SIZE bytes).
  // One address part may come more than once, in a row; the same text too, whose sums are to
  // be added. False when a run could not be written or read, which is noted in `failures`. No
  // transfer may be added after this.
  bool giveInOrder(RunConsumer& out, FailureLog& failures);

  static constexpr std::size_t RUN_PAYLOAD_SIZE = 6 * sizeof(std::uint64_t);
  static void encode(const NodeSums& received, const NodeSums& sent, char* payload);
  static void decode(const char* payload, NodeSums& received, NodeSums& sent);

 private:
  // The sums of an address part whose keys are KEY_WIDTH bytes (every padded short key) and
  // whose sums are plain: files below 2^31, bytes non-negative within the signed 64-bit range.
  // `key` is the greatest of its keys, and `lastSent` whether that key has a file sent. The
  // rest (long keys, negative counts, sums past those bounds) is summed among the rare sums,
  // which only hostile logs need; an address part may have sums in both, which the grouping
  // adds.
  struct Entry {
    char key[KEY_WIDTH];
    std::uint32_t receivedFiles;
    std::uint32_t sentFiles : 31;
    std::uint32_t lastSent : 1;
    std::int64_t receivedBytes;
    std::int64_t sentBytes;
  };
  struct RareSums {
    std::string lastText;  // of the greatest record: the key and the direction word
    std::size_t charged;   // what it took of the budget
    NodeSums received;
    NodeSums sent;
  };
  // The sums of the latest sessions, not yet added to the table. Years of logs spread a
  // board's keys over more memory than the processor's caches hold, and the sessions of one
  // key are far apart, so finding an entry means waiting for memory; with a few sessions in
  // hand, their slots and entries are fetched ahead while the scan goes on.
  static constexpr std::size_t PENDING_SESSIONS = 8;
  struct Pending {
    std::string key;  // padded
    std::size_t addressLength = 0;  // of its address part
    std::uint64_t hash = 0;         // of its address part
    NodeSums received;
    NodeSums sent;
  };

  Entry& entry(std::uint32_t index) { return blocks_[index / blockEntries_][index % blockEntries_]; }
  void startSession(std::string_view key);
  void addOldestHeld();
  bool addSession(const Pending& session);
  bool addPlain(const Pending& session);
  bool addRare(const Pending& session);
  // The entry of the key's address part, added (and `added` set) when there was none.
  std::uint32_t findOrAdd(std::string_view paddedKey, std::size_t addressLength, std::uint64_t hash, bool& added);
  bool grow();
  bool take(std::size_t bytes);
  void sortBlocks();
  // Every sum in memory, in order, to `out`.
  void giveMemoryInOrder(RunConsumer& out);
  // Writes every sum in memory into a new run file and empties the table.
  bool spill();

  std::size_t budget_;
  std::size_t taken_ = 0;
  RunFileNames* runNames_;
  std::size_t mergeWidth_;
  std::vector<std::string> runs_;
  FailureLog failures_;
  bool declined_ = false;

  std::size_t blockEntries_;
  std::vector<std::unique_ptr<Entry[]>> blocks_;  // entries are never moved while the table is filled
  std::uint32_t size_ = 0;
  // Open addressing: each slot holds an entry index under a few bits of its key's hash, so
  // that most probes that do not match are told apart without touching the entry.
  std::vector<std::uint32_t> slots_;
  std::unordered_map<std::string, RareSums> rare_;

  ByteSum allBytes_;
  Pending pending_[PENDING_SESSIONS];
  std::size_t oldest_ = 0;
  std::size_t pendingCount_ = 0;
  std::string lastKey_;  // the key of the latest transfer, as the scan gave it
};

// The node table's rows, as aggregation of the sorted records of its transfers would give them.
class NodeTableRows {
 public:
  explicit NodeTableRows(NodeTable& table) : table_(table) {}
  // True when the rows can be told from the sums (see above): the table did not decline, and
  // no group's byte sum depends on the order of its records (which is checked group by group
  // only when all counts together could make it so).
  bool exact(FailureLog& failures);
  // Writes one row per node group and the table's closing border, and fills the totals files,
  // bytesSent and bytesReceived. Run files that cannot be read are noted.
  void write(LineWriter& report, GrandTotals& totals, FailureLog& failures);

 private:
  void group(NodeGrouper& grouper, FailureLog& failures);
  NodeTable& table_;
};

}  // namespace tallyrep
