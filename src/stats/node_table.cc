#include "stats/node_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/numbers.h"
#include "common/word_scan.h"
#include "run/line_reader.h"

namespace tallyrep {

namespace {

// Keys are at least KEY_WIDTH bytes long (they are padded), so they are hashed in 8-byte
// words, and the last word is the key's last eight bytes.
std::uint64_t hashKey(std::string_view key) {
  constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = key.size() * MULTIPLIER;
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) hash = std::rotl((hash ^ wordscan::load(key.data() + at)) * MULTIPLIER, 29);
  if (at < key.size()) hash = std::rotl((hash ^ wordscan::load(key.data() + key.size() - 8)) * MULTIPLIER, 29);
  hash ^= hash >> 32;
  return hash * MULTIPLIER;
}

std::string_view directionOf(bool sent) { return sent ? SENT_WORD : RECV_WORD; }

// Orders key + direction word as the records that begin with them sort: bytes compared
// unsigned, a text before every longer text it begins.
int compareRecordPrefixes(std::string_view keyA, std::string_view wordA, std::string_view keyB,
                          std::string_view wordB) {
  const std::size_t common = std::min(keyA.size(), keyB.size());
  if (const int order = std::memcmp(keyA.data(), keyB.data(), common); order != 0) return order;
  const std::size_t lengthA = keyA.size() + wordA.size();
  const std::size_t lengthB = keyB.size() + wordB.size();
  for (std::size_t i = common; i < std::min(lengthA, lengthB); ++i) {
    const auto byteA = static_cast<unsigned char>(i < keyA.size() ? keyA[i] : wordA[i - keyA.size()]);
    const auto byteB = static_cast<unsigned char>(i < keyB.size() ? keyB[i] : wordB[i - keyB.size()]);
    if (byteA != byteB) return byteA < byteB ? -1 : 1;
  }
  return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

// A run file's line: the direction (R or S), the file count and the positive and negative
// byte sums as RUN_NUMBER_WIDTH digits each, then the padded key.
constexpr std::size_t RUN_NUMBER_WIDTH = 20;
constexpr std::size_t RUN_KEY_COLUMN = 1 + 3 * RUN_NUMBER_WIDTH;

void writeRunNumber(LineWriter& run, std::uint64_t number) {
  char digits[RUN_NUMBER_WIDTH];
  for (std::size_t i = RUN_NUMBER_WIDTH; i-- > 0; number /= 10) digits[i] = static_cast<char>('0' + number % 10);
  run.writeText(std::string_view(digits, RUN_NUMBER_WIDTH));
}

std::uint64_t readRunNumber(std::string_view digits) {
  std::uint64_t number = 0;
  for (char c : digits) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  return number;
}

}  // namespace

NodeTable::NodeTable(std::size_t budget, NodeRunFiles* runFiles) : budget_(budget), runFiles_(runFiles) {}

bool NodeTable::take(std::size_t bytes) {
  if (bytes > budget_ - taken_) return false;
  taken_ += bytes;
  return true;
}

void NodeTable::addTransfer(std::string_view key, std::string_view direction, std::string_view /*countText*/,
                            std::int64_t count) {
  if (declined_) return;
  // The transfers of one session come one after another under one key.
  if (pendingCount_ == 0 || !wordscan::sameText(key, lastKey_)) {
    startSession(key);
    if (declined_) return;
    lastKey_.assign(key);
  }
  Pending& session = pending_[(oldest_ + pendingCount_ - 1) % PENDING_SESSIONS];
  Direction& side = direction == SENT_WORD ? session.sent : session.received;
  ++side.files;
  side.bytes.add(count);
  sorted_ = false;
}

void NodeTable::startSession(std::string_view key) {
  if (pendingCount_ == PENDING_SESSIONS) {
    settleOldest();
    if (declined_) return;
  }
  Pending& session = pending_[(oldest_ + pendingCount_++) % PENDING_SESSIONS];
  session.key.assign(key);
  if (key.size() < KEY_WIDTH) session.key.resize(KEY_WIDTH, ' ');
  session.hash = hashKey(session.key);
  session.received = session.sent = Direction();
  if (slots_.empty()) return;
  // Fetch ahead: this session's slot now, and the entry of the one halfway to being settled,
  // whose slot was fetched a few sessions ago.
  const std::size_t mask = slots_.size() - 1;
  __builtin_prefetch(&slots_[session.hash & mask]);
  if (pendingCount_ > PENDING_SESSIONS / 2) {
    const Pending& halfway = pending_[(oldest_ + pendingCount_ - 1 - PENDING_SESSIONS / 2) % PENDING_SESSIONS];
    const std::uint64_t held = slots_[halfway.hash & mask];
    if (held != FREE_SLOT) __builtin_prefetch(&entry(static_cast<std::uint32_t>(held)));
  }
}

void NodeTable::settleOldest() {
  Pending& session = pending_[oldest_];
  std::uint32_t index = findOrAdd(session.key, session.hash);
  if (index == NO_ENTRY && runFiles_ != nullptr && size_ != 0) {
    // The budget is spent: the entries go to a run file, and the table starts again.
    spill();
    if (!declined_) index = findOrAdd(session.key, session.hash);
  }
  if (index == NO_ENTRY) {
    declined_ = true;
    return;
  }
  Entry& found = entry(index);
  found.received.files += session.received.files;
  found.received.bytes.add(session.received.bytes);
  found.sent.files += session.sent.files;
  found.sent.bytes.add(session.sent.bytes);
  allBytes_.add(session.received.bytes);
  allBytes_.add(session.sent.bytes);
  oldest_ = (oldest_ + 1) % PENDING_SESSIONS;
  --pendingCount_;
}

void NodeTable::settle() {
  while (pendingCount_ != 0 && !declined_) settleOldest();
}

std::uint32_t NodeTable::findOrAdd(std::string_view paddedKey, std::uint64_t hash) {
  // Grown before a probe can find no free slot: at most half the slots are taken.
  if ((std::size_t{size_} + 1) * 2 > slots_.size() && !grow()) return NO_ENTRY;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    if (held == FREE_SLOT) return add(paddedKey, hash, slot);
    const auto index = static_cast<std::uint32_t>(held);
    if (slotOf(hash, index) == held && wordscan::sameText(keyOf(entry(index)), paddedKey)) return index;
  }
}

std::uint32_t NodeTable::add(std::string_view paddedKey, std::uint64_t hash, std::size_t slot) {
  if (size_ == blocks_.size() * BLOCK_ENTRIES) {
    // A new block, with room for the items of its entries (two each), so that ordering the
    // entries needs no more memory.
    constexpr std::size_t BLOCK_BYTES = BLOCK_ENTRIES * (sizeof(Entry) + 2 * sizeof(std::uint32_t));
    if (size_ >= NO_ENTRY / 2 - BLOCK_ENTRIES || !take(BLOCK_BYTES)) return NO_ENTRY;
    blocks_.push_back(std::make_unique<Entry[]>(BLOCK_ENTRIES));
    items_.reserve(blocks_.size() * BLOCK_ENTRIES * 2);
  }
  Entry& added = entry(size_);  // (a block's entries are used again after a spill)
  added.received = added.sent = Direction();
  added.keyLength = static_cast<std::uint32_t>(paddedKey.size());
  if (paddedKey.size() == KEY_WIDTH) {
    std::memcpy(added.key, paddedKey.data(), KEY_WIDTH);
  } else {
    // Only keys of hostile logs are this long: their store grows by doubling.
    if (longKeys_.size() + paddedKey.size() > NO_ENTRY) return NO_ENTRY;
    if (longKeys_.size() + paddedKey.size() > longKeys_.capacity()) {
      const std::size_t capacity = std::max(longKeys_.capacity() * 2, longKeys_.size() + paddedKey.size());
      if (!take(capacity - longKeys_.capacity())) return NO_ENTRY;
      longKeys_.reserve(capacity);
    }
    added.longKeyAt = static_cast<std::uint32_t>(longKeys_.size());
    longKeys_.append(paddedKey);
  }
  slots_[slot] = slotOf(hash, size_);
  return size_++;
}

bool NodeTable::grow() {
  const std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  if (!take(size * sizeof(std::uint64_t))) return false;
  std::vector<std::uint64_t> slots(size, FREE_SLOT);
  const std::size_t mask = size - 1;
  for (std::uint64_t held : slots_) {
    if (held == FREE_SLOT) continue;
    std::size_t slot = hashKey(keyOf(entry(static_cast<std::uint32_t>(held)))) & mask;
    while (slots[slot] != FREE_SLOT) slot = (slot + 1) & mask;
    slots[slot] = held;
  }
  const std::size_t freed = slots_.size() * sizeof(std::uint64_t);
  slots_.swap(slots);
  taken_ -= freed;
  return true;
}

void NodeTable::writeRunLine(LineWriter& run, std::uint32_t item) const {
  const Direction& counts = side(item);
  run.writeText((item & 1) != 0 ? "S" : "R");
  writeRunNumber(run, static_cast<std::uint64_t>(counts.files));
  writeRunNumber(run, counts.bytes.positive);
  writeRunNumber(run, counts.bytes.negative);
  run.writeText(keyOf(entry(item >> 1)));
  run.endLine();
}

void NodeTable::spill() {
  // Taken from the settled entries only: the session being settled is not among them.
  sorted_ = false;
  const std::size_t pending = pendingCount_;
  pendingCount_ = 0;
  sortedItems();
  pendingCount_ = pending;

  const std::string name = runFiles_->prefix + std::to_string(runFiles_->names.size() + 1);
  runFiles_->names.push_back(name);
  runs_.push_back(name);
  LineWriter run;
  if (run.openForWriting(name)) {
    for (std::uint32_t item : items_) writeRunLine(run, item);
    run.close();
  }
  if (auto failure = run.takeError()) {
    if (!runFiles_->failure) {
      runFiles_->failure = failure;
      runFiles_->failedName = name;
    }
    declined_ = true;
    return;
  }

  // Empty again, keeping the memory.
  size_ = 0;
  std::fill(slots_.begin(), slots_.end(), FREE_SLOT);
  longKeys_.clear();
  items_.clear();
  sorted_ = false;
}

const std::vector<std::uint32_t>& NodeTable::sortedItems() {
  settle();
  if (sorted_ || declined_) return items_;
  items_.clear();
  for (std::uint32_t index = 0; index < size_; ++index) {
    if (entry(index).received.files != 0) items_.push_back(index * 2);
    if (entry(index).sent.files != 0) items_.push_back(index * 2 + 1);
  }
  std::sort(items_.begin(), items_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return compareRecordPrefixes(keyOf(entry(a >> 1)), directionOf(a & 1), keyOf(entry(b >> 1)), directionOf(b & 1)) < 0;
  });
  sorted_ = true;
  return items_;
}

void NodeTableRows::group(NodeGrouper& grouper) {
  // Every table's entries in memory and its run files, each in the order of the records,
  // merged; the same key and direction in several of them is one block of records.
  struct Cursor {
    // An ordered table in memory ...
    NodeTable* table = nullptr;
    const std::vector<std::uint32_t>* items = nullptr;
    std::size_t at = 0;
    // ... or a run file, with its current line read.
    std::unique_ptr<LineReader> run;
    std::string runName;
    std::string runKey;
    bool runSent = false;
    NodeTable::Direction runSide;
    bool runDone = false;

    bool done() const { return items != nullptr ? at >= items->size() : runDone; }
    std::string_view key() const { return items != nullptr ? table->keyOf(table->entry((*items)[at] >> 1)) : runKey; }
    bool sent() const { return items != nullptr ? ((*items)[at] & 1) != 0 : runSent; }
    const NodeTable::Direction& side() const { return items != nullptr ? table->side((*items)[at]) : runSide; }
    void next() {
      if (items != nullptr) {
        ++at;
        return;
      }
      if (run->atEnd()) {
        runDone = true;
        return;
      }
      const std::string_view line = run->readLine();
      if (line.size() < RUN_KEY_COLUMN) {  // only a damaged file holds such a line
        runDone = true;
        return;
      }
      runSent = line[0] == 'S';
      runSide.files = static_cast<std::int64_t>(readRunNumber(line.substr(1, RUN_NUMBER_WIDTH)));
      runSide.bytes.positive = readRunNumber(line.substr(1 + RUN_NUMBER_WIDTH, RUN_NUMBER_WIDTH));
      runSide.bytes.negative = readRunNumber(line.substr(1 + 2 * RUN_NUMBER_WIDTH, RUN_NUMBER_WIDTH));
      runKey.assign(line.substr(RUN_KEY_COLUMN));
    }
  };
  readFailures_.clear();
  // Run files are read through small blocks: a table may have made many.
  constexpr std::size_t RUN_BLOCK_SIZE = 16 * 1024;

  std::vector<Cursor> cursors;
  for (NodeTable* table : tables_) {
    for (const std::string& name : table->runs_) {
      Cursor& c = cursors.emplace_back();
      c.run = std::make_unique<LineReader>(RUN_BLOCK_SIZE);
      c.runName = name;
      c.run->openForReading(name);
      c.next();
    }
    Cursor& c = cursors.emplace_back();
    c.table = table;
    c.items = &table->sortedItems();
  }

  RecordFields fields;
  std::string key;
  std::string splitFrom;
  bool split = false;
  for (;;) {
    const Cursor* first = nullptr;
    for (const Cursor& c : cursors) {
      if (!c.done() && (first == nullptr || compareRecordPrefixes(c.key(), directionOf(c.sent()), first->key(),
                                                                  directionOf(first->sent())) < 0)) {
        first = &c;
      }
    }
    if (first == nullptr) break;
    key.assign(first->key());  // (the cursor's own text changes as it moves on)
    const bool sent = first->sent();
    if (!split || key != splitFrom) {
      splitSessionKey(key, fields);
      splitFrom.assign(key);
      split = true;
    }
    fields.sent = sent;
    fields.received = !sent;
    std::int64_t files = 0;
    ByteSum bytes;
    for (Cursor& c : cursors) {
      if (!c.done() && c.sent() == sent && c.key() == key) {
        files += c.side().files;
        bytes.add(c.side().bytes);
        c.next();
      }
    }
    grouper.add(fields, files, bytes);
  }
  grouper.finish();

  for (Cursor& c : cursors) {
    if (c.run == nullptr) continue;
    if (auto failure = c.run->takeError()) readFailures_.push_back(ReadFailure{c.runName, *failure});
  }
}

bool NodeTableRows::exact() {
  ByteSum all;
  for (NodeTable* table : tables_) {
    table->sortedItems();
    if (table->declined()) return false;
    all.add(table->allBytes_);
  }
  // A group's counts are some of all counts: if all of them together cannot make the order
  // matter, no group's can.
  if (!all.orderMatters()) return true;
  GrandTotals scratch;
  NodeGrouper grouper(nullptr, scratch);
  group(grouper);
  return !grouper.orderMattered();
}

void NodeTableRows::write(LineWriter& report, GrandTotals& totals) {
  NodeGrouper grouper(&report, totals);
  group(grouper);
}

}  // namespace tallyrep
