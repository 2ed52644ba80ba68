#include "stats/node_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/numbers.h"
#include "common/word_scan.h"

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

// The direction word of an item (see items_).
std::string_view directionOf(std::uint32_t item) { return (item & 1) != 0 ? SENT_WORD : RECV_WORD; }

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

}  // namespace

bool MemoryBudget::take(std::size_t bytes) {
  std::size_t left = left_.load(std::memory_order_relaxed);
  do {
    if (left < bytes) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
  return true;
}

NodeTable::NodeTable(MemoryBudget& budget) : budget_(budget) {}

NodeTable::~NodeTable() { budget_.giveBack(taken_); }

bool NodeTable::take(std::size_t bytes) {
  if (!declined_ && budget_.take(bytes)) {
    taken_ += bytes;
    return true;
  }
  declined_ = true;
  return false;
}

void NodeTable::addTransfer(std::string_view key, std::string_view direction, std::string_view /*countText*/,
                            std::int64_t count) {
  if (declined_) return;
  // The transfers of one session come one after another under one key.
  if (pendingCount_ == 0 || key != lastKey_) {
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
  const std::uint32_t index = findOrAdd(session.key, session.hash);
  if (index == NO_ENTRY) return;  // full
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
    if (slotOf(hash, index) == held && keyOf(entry(index)) == paddedKey) return index;
  }
}

std::uint32_t NodeTable::add(std::string_view paddedKey, std::uint64_t hash, std::size_t slot) {
  if (size_ % BLOCK_ENTRIES == 0) {
    if (size_ == NO_ENTRY - BLOCK_ENTRIES || !take(BLOCK_ENTRIES * sizeof(Entry))) return NO_ENTRY;
    blocks_.push_back(std::make_unique<Entry[]>(BLOCK_ENTRIES));
  }
  Entry& added = entry(size_);
  added.keyLength = static_cast<std::uint32_t>(paddedKey.size());
  if (paddedKey.size() == KEY_WIDTH) {
    std::memcpy(added.key, paddedKey.data(), KEY_WIDTH);
  } else {
    // Only keys of hostile logs are this long: their store grows by doubling.
    if (longKeys_.size() + paddedKey.size() > NO_ENTRY) {
      declined_ = true;
      return NO_ENTRY;
    }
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
  budget_.giveBack(freed);
  taken_ -= freed;
  return true;
}

const std::vector<std::uint32_t>& NodeTable::sortedItems() {
  settle();
  if (sorted_ || declined_) return items_;
  const std::size_t wanted = std::size_t{size_} * 2;
  if (wanted > items_.capacity()) {
    if (!take((wanted - items_.capacity()) * sizeof(std::uint32_t))) return items_;
    items_.reserve(wanted);
  }
  items_.clear();
  for (std::uint32_t index = 0; index < size_; ++index) {
    if (entry(index).received.files != 0) items_.push_back(index * 2);
    if (entry(index).sent.files != 0) items_.push_back(index * 2 + 1);
  }
  std::sort(items_.begin(), items_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return compareRecordPrefixes(keyOf(entry(a >> 1)), directionOf(a), keyOf(entry(b >> 1)), directionOf(b)) < 0;
  });
  sorted_ = true;
  return items_;
}

void NodeTableRows::group(NodeGrouper& grouper) {
  // The tables' sorted items, merged; the same key and direction in several tables is one
  // block of records.
  struct Cursor {
    NodeTable* table;
    const std::vector<std::uint32_t>* items;
    std::size_t at = 0;
    std::string_view key() const { return table->keyOf(table->entry((*items)[at] >> 1)); }
    std::string_view word() const { return directionOf((*items)[at]); }
    const NodeTable::Direction& side() const {
      const NodeTable::Entry& e = table->entry((*items)[at] >> 1);
      return ((*items)[at] & 1) != 0 ? e.sent : e.received;
    }
  };
  std::vector<Cursor> cursors;
  for (NodeTable* table : tables_) cursors.push_back(Cursor{table, &table->sortedItems()});

  RecordFields fields;
  std::string splitFrom;
  bool split = false;
  for (;;) {
    const Cursor* first = nullptr;
    for (const Cursor& c : cursors) {
      if (c.at < c.items->size() &&
          (first == nullptr || compareRecordPrefixes(c.key(), c.word(), first->key(), first->word()) < 0)) {
        first = &c;
      }
    }
    if (first == nullptr) break;
    const std::string_view key = first->key();
    const std::string_view word = first->word();
    if (!split || key != splitFrom) {
      splitSessionKey(key, fields);
      splitFrom.assign(key);
      split = true;
    }
    fields.sent = word == SENT_WORD;
    fields.received = !fields.sent;
    std::int64_t files = 0;
    ByteSum bytes;
    for (Cursor& c : cursors) {
      if (c.at < c.items->size() && c.key() == key && c.word() == word) {
        files += c.side().files;
        bytes.add(c.side().bytes);
        ++c.at;
      }
    }
    grouper.add(fields, files, bytes);
  }
  grouper.finish();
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
