#include "stats/node_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "common/byte_scan.h"

namespace tallyrep {

namespace {

// A key's address part: its leading spaces, the word after them and the space that ends that
// word (the whole key when no space does). Keys with one address part are the keys of one
// table row, since the row's address is that word; and no address part begins another, so
// two keys have the same one when either begins with the other's.
std::size_t addressPartLength(std::string_view key) {
  std::size_t at = 0;
  while (at < key.size() && key[at] == ' ') ++at;
  const std::size_t space = key.find(' ', at);
  return space == std::string_view::npos ? key.size() : space + 1;
}

// The hash of an address part of at most KEY_WIDTH bytes, taken eight bytes at a time from
// the part followed by zeros.
std::uint64_t hashAddressPart(const char* part, std::size_t length) {
  constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
  char words[KEY_WIDTH] = {};
  std::memcpy(words, part, std::min(length, KEY_WIDTH));
  std::uint64_t hash = length * MULTIPLIER;
  for (std::size_t at = 0; at < KEY_WIDTH; at += 8) hash = std::rotl((hash ^ bytescan::loadWord(words + at)) * MULTIPLIER, 29);
  hash ^= hash >> 32;
  return hash * MULTIPLIER;
}

// A slot: the entry index in the low bits, the top bits of the key's hash above them.
constexpr unsigned INDEX_BITS = 24;
constexpr std::uint32_t INDEX_MASK = (std::uint32_t{1} << INDEX_BITS) - 1;
constexpr std::uint32_t FREE_SLOT = 0xFFFFFFFF;
constexpr std::uint32_t MAX_ENTRIES = INDEX_MASK;  // so that no slot in use equals FREE_SLOT
constexpr std::uint32_t NO_ENTRY = FREE_SLOT;

std::uint32_t slotOf(std::uint64_t hash, std::uint32_t index) {
  return static_cast<std::uint32_t>(hash >> (64 - (32 - INDEX_BITS))) << INDEX_BITS | index;
}

static_assert(KEY_WIDTH % 8 == 0, "keys are ordered eight bytes at a time");

// Whether padded key `a` comes before `b` in byte order, compared eight bytes at a time.
bool keyBefore(const char* a, const char* b) {
  for (std::size_t at = 0; at < KEY_WIDTH; at += 8) {
    const std::uint64_t x = bytescan::orderedWord(a + at);
    const std::uint64_t y = bytescan::orderedWord(b + at);
    if (x != y) return x < y;
  }
  return false;
}

// What a merge of the table's runs may hold to read with.
constexpr std::size_t MERGE_MEMORY = 8 * 1024 * 1024;

// Whether a session's sums of one direction may go into a plain entry that holds `files` and
// `bytes`.
bool fitsPlain(const NodeSums& sums, std::uint32_t files, std::int64_t bytes) {
  constexpr auto MAX_BYTES = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  constexpr std::uint32_t MAX_FILES = (std::uint32_t{1} << 31) - 1;
  return sums.bytes.negative == 0 && sums.files <= MAX_FILES - files &&
         sums.bytes.positive <= MAX_BYTES - static_cast<std::uint64_t>(bytes);
}

// The sums of a row's records handed over in order, under the text of the last of them.
struct Item {
  std::string_view text;
  NodeSums received;
  NodeSums sent;
};

}  // namespace

void NodeTable::encode(const NodeSums& received, const NodeSums& sent, char* payload) {
  const std::uint64_t words[6] = {received.files, received.bytes.positive, received.bytes.negative,
                                  sent.files,     sent.bytes.positive,     sent.bytes.negative};
  std::memcpy(payload, words, sizeof words);
}

void NodeTable::decode(const char* payload, NodeSums& received, NodeSums& sent) {
  std::uint64_t words[6];
  std::memcpy(words, payload, sizeof words);
  received.files = words[0];
  received.bytes.positive = words[1];
  received.bytes.negative = words[2];
  sent.files = words[3];
  sent.bytes.positive = words[4];
  sent.bytes.negative = words[5];
}

NodeTable::NodeTable(std::size_t budget, RunFileNames* runNames, std::size_t mergeWidth)
    : budget_(budget),
      runNames_(runNames),
      mergeWidth_(mergeWidth),
      blockEntries_(std::clamp<std::size_t>(budget / sizeof(Entry) / 16, 64, 32768)) {}

bool NodeTable::take(std::size_t bytes) {
  if (bytes > budget_ - taken_) return false;
  taken_ += bytes;
  return true;
}

void NodeTable::addTransfer(std::string_view key, Direction direction, std::string_view /*countText*/,
                            std::int64_t count) {
  if (declined_) return;
  // The transfers of one session come one after another under one key.
  if (pendingCount_ == 0 || !bytescan::sameText(key, lastKey_)) {
    startSession(key);
    if (declined_) return;
    lastKey_.assign(key);
  }
  Pending& session = pending_[(oldest_ + pendingCount_ - 1) % PENDING_SESSIONS];
  NodeSums& side = direction == Direction::Sent ? session.sent : session.received;
  ++side.files;
  side.bytes.add(count);
  allBytes_.add(count);
}

void NodeTable::startSession(std::string_view key) {
  if (pendingCount_ == PENDING_SESSIONS) {
    addOldestHeld();
    if (declined_) return;
  }
  Pending& session = pending_[(oldest_ + pendingCount_++) % PENDING_SESSIONS];
  session.key.assign(key);
  if (key.size() < KEY_WIDTH) session.key.resize(KEY_WIDTH, ' ');
  session.addressLength = addressPartLength(session.key);
  session.hash = hashAddressPart(session.key.data(), session.addressLength);
  session.received = session.sent = NodeSums();
  if (slots_.empty()) return;
  // Fetch ahead: this session's slot now, and the entry of the one halfway to being added,
  // whose slot was fetched a few sessions ago.
  const std::size_t mask = slots_.size() - 1;
  __builtin_prefetch(&slots_[session.hash & mask]);
  if (pendingCount_ > PENDING_SESSIONS / 2) {
    const Pending& halfway = pending_[(oldest_ + pendingCount_ - 1 - PENDING_SESSIONS / 2) % PENDING_SESSIONS];
    const std::uint32_t held = slots_[halfway.hash & mask];
    if (held != FREE_SLOT) __builtin_prefetch(&entry(held & INDEX_MASK));
  }
}

void NodeTable::addOldestHeld() {
  Pending& session = pending_[oldest_];
  bool added = addSession(session);
  if (!added && runNames_ != nullptr && (size_ != 0 || !rare_.empty())) {
    // The budget is spent: the sums go to a run file, and the table starts again.
    added = spill() && addSession(session);
  }
  if (!added && size_ == 0 && rare_.empty() && !blocks_.empty()) {
    // Rare sums may need the memory that the empty entries hold.
    taken_ -= blocks_.size() * blockEntries_ * sizeof(Entry);
    blocks_.clear();
    added = addSession(session);
  }
  if (!added) {
    declined_ = true;
    return;
  }
  oldest_ = (oldest_ + 1) % PENDING_SESSIONS;
  --pendingCount_;
}

void NodeTable::addHeldSessions() {
  while (pendingCount_ != 0 && !declined_) addOldestHeld();
}

bool NodeTable::addSession(const Pending& session) {
  if (session.key.size() == KEY_WIDTH && fitsPlain(session.received, 0, 0) && fitsPlain(session.sent, 0, 0)) {
    return addPlain(session);
  }
  return addRare(session);
}

bool NodeTable::addPlain(const Pending& session) {
  bool added = false;
  const std::uint32_t index = findOrAdd(session.key, session.addressLength, session.hash, added);
  if (index == NO_ENTRY) return false;
  Entry& found = entry(index);
  if (!fitsPlain(session.received, found.receivedFiles, found.receivedBytes) ||
      !fitsPlain(session.sent, found.sentFiles, found.sentBytes)) {
    return addRare(session);
  }
  // The row's last record: of its greatest key, the sent one if there is one (" Recv " comes
  // before " Sent ").
  static_assert(RECV_WORD < SENT_WORD);
  const int order = added ? 0 : std::memcmp(session.key.data(), found.key, KEY_WIDTH);
  if (order > 0) std::memcpy(found.key, session.key.data(), KEY_WIDTH);
  if (order > 0 || added) found.lastSent = 0;
  if (order >= 0 && session.sent.files != 0) found.lastSent = 1;
  found.receivedFiles += static_cast<std::uint32_t>(session.received.files);
  found.receivedBytes += static_cast<std::int64_t>(session.received.bytes.positive);
  found.sentFiles += static_cast<std::uint32_t>(session.sent.files);
  found.sentBytes += static_cast<std::int64_t>(session.sent.bytes.positive);
  return true;
}

bool NodeTable::addRare(const Pending& session) {
  // Roughly what the map spends on a row besides its texts: the node and its links.
  constexpr std::size_t NODE_COST = 96;
  std::string address = session.key.substr(0, session.addressLength);
  std::string text = session.key;
  text.append(session.sent.files != 0 ? SENT_WORD : RECV_WORD);
  auto found = rare_.find(address);
  if (found == rare_.end()) {
    const std::size_t cost = NODE_COST + address.size() + text.size();
    if (!take(cost)) return false;
    found = rare_.emplace(std::move(address), RareSums{std::move(text), cost, session.received, session.sent}).first;
    return true;
  }
  RareSums& sums = found->second;
  if (text > sums.lastText) {
    // A longer text costs what it adds (and keeps it until a spill).
    if (text.size() > sums.lastText.size()) {
      if (!take(text.size() - sums.lastText.size())) return false;
      sums.charged += text.size() - sums.lastText.size();
    }
    sums.lastText = std::move(text);
  }
  sums.received.add(session.received);
  sums.sent.add(session.sent);
  return true;
}

std::uint32_t NodeTable::findOrAdd(std::string_view paddedKey, std::size_t addressLength, std::uint64_t hash,
                                   bool& added) {
  // Grown before a probe can find no free slot: at most half the slots are taken.
  if ((std::size_t{size_} + 1) * 2 > slots_.size() && !grow()) return NO_ENTRY;
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = slotOf(hash, 0);
  std::size_t slot = hash & mask;
  for (;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == FREE_SLOT) break;
    if ((held & ~INDEX_MASK) == tag &&
        std::memcmp(entry(held & INDEX_MASK).key, paddedKey.data(), addressLength) == 0) {
      return held & INDEX_MASK;
    }
  }
  if (size_ == MAX_ENTRIES) return NO_ENTRY;
  if (size_ == blocks_.size() * blockEntries_) {
    if (!take(blockEntries_ * sizeof(Entry))) return NO_ENTRY;
    blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(blockEntries_));
  }
  Entry& fresh = entry(size_);  // (a block's entries are used again after a spill)
  std::memcpy(fresh.key, paddedKey.data(), KEY_WIDTH);
  fresh.receivedFiles = 0;
  fresh.sentFiles = 0;
  fresh.lastSent = 0;
  fresh.receivedBytes = fresh.sentBytes = 0;
  slots_[slot] = slotOf(hash, size_);
  added = true;
  return size_++;
}

bool NodeTable::grow() {
  const std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  if (!take(size * sizeof(std::uint32_t))) return false;
  std::vector<std::uint32_t> slots(size, FREE_SLOT);
  const std::size_t mask = size - 1;
  for (std::uint32_t index = 0; index < size_; ++index) {
    const char* key = entry(index).key;
    const std::uint64_t hash = hashAddressPart(key, addressPartLength(std::string_view(key, KEY_WIDTH)));
    std::size_t slot = hash & mask;
    while (slots[slot] != FREE_SLOT) slot = (slot + 1) & mask;
    slots[slot] = slotOf(hash, index);
  }
  taken_ -= slots_.size() * sizeof(std::uint32_t);
  slots_.swap(slots);
  return true;
}

void NodeTable::sortBlocks() {
  // The blocks are sorted on two threads when there are two or more: at the end of a run the
  // scan's threads are done, and the report waits for this.
  const std::size_t count = (std::size_t{size_} + blockEntries_ - 1) / blockEntries_;
  std::atomic<std::size_t> next = 0;
  const auto sortSome = [&] {
    for (std::size_t block; (block = next.fetch_add(1)) < count;) {
      Entry* first = blocks_[block].get();
      Entry* last = first + std::min<std::size_t>(blockEntries_, size_ - block * blockEntries_);
      std::sort(first, last, [](const Entry& a, const Entry& b) { return keyBefore(a.key, b.key); });
    }
  };
  std::thread helper;
  if (count > 1) {
    try {
      helper = std::thread(sortSome);
    } catch (const std::system_error&) {
      // No second thread: this one sorts them all.
    }
  }
  sortSome();
  if (helper.joinable()) helper.join();
}

void NodeTable::giveMemoryInOrder(RunConsumer& out) {
  // Each block is put in key order (which leaves the slots meaningless until a spill empties
  // them), and the blocks and the rare sums are merged.
  sortBlocks();

  // The items of one ordered block: one per entry, under its last record's text.
  struct Cursor {
    const Entry* at;
    const Entry* end;
    std::string text;
    // The item's place in the order, compared as numbers: its key eight bytes at a time. (No
    // two entries have one key: their address parts differ.)
    std::array<std::uint64_t, KEY_WIDTH / 8> order;

    // Takes the entry `at` points to; false at the end.
    bool load() {
      if (at == end) return false;
      for (std::size_t word = 0; word < KEY_WIDTH / 8; ++word) order[word] = bytescan::orderedWord(at->key + 8 * word);
      text.assign(at->key, KEY_WIDTH);
      text.append(at->lastSent ? SENT_WORD : RECV_WORD);
      return true;
    }
    static NodeSums sums(std::uint32_t files, std::int64_t bytes) {
      NodeSums sums;
      sums.files = files;
      sums.bytes.add(bytes);
      return sums;
    }
  };
  std::vector<Cursor> cursors;
  for (std::size_t block = 0; block * blockEntries_ < size_; ++block) {
    const Entry* first = blocks_[block].get();
    const std::size_t count = std::min<std::size_t>(blockEntries_, size_ - block * blockEntries_);
    cursors.push_back(Cursor{first, first + count, {}, {}});
  }
  std::vector<Cursor*> heap;  // least item on top
  const auto later = [](const Cursor* a, const Cursor* b) { return b->order < a->order; };
  for (Cursor& cursor : cursors) {
    if (cursor.load()) heap.push_back(&cursor);
  }
  std::make_heap(heap.begin(), heap.end(), later);

  std::vector<Item> rare;
  rare.reserve(rare_.size());
  for (const auto& [address, sums] : rare_) rare.push_back(Item{sums.lastText, sums.received, sums.sent});
  std::sort(rare.begin(), rare.end(), [](const Item& a, const Item& b) { return a.text < b.text; });

  char payload[RUN_PAYLOAD_SIZE];
  auto nextRare = rare.begin();
  while (!heap.empty() || nextRare != rare.end()) {
    if (nextRare != rare.end() && (heap.empty() || !(heap.front()->text < nextRare->text))) {
      encode(nextRare->received, nextRare->sent, payload);
      out.put(nextRare->text, payload);
      ++nextRare;
      continue;
    }
    std::pop_heap(heap.begin(), heap.end(), later);
    Cursor* least = heap.back();
    const Entry& e = *least->at;
    encode(Cursor::sums(e.receivedFiles, e.receivedBytes), Cursor::sums(e.sentFiles, e.sentBytes), payload);
    out.put(least->text, payload);
    ++least->at;
    if (least->load()) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
}

bool NodeTable::spill() {
  const std::string name = runNames_->next();
  runs_.push_back(name);
  RunWriter run(RUN_PAYLOAD_SIZE);
  run.open(name);
  struct ToRun final : RunConsumer {
    explicit ToRun(RunWriter& run) : run(run) {}
    void put(std::string_view text, const char* payload) override { run.put(text, payload); }
    RunWriter& run;
  } toRun(run);
  giveMemoryInOrder(toRun);
  if (!run.close(failures_)) return false;
  // Empty again, keeping the memory of the entries and the slots.
  size_ = 0;
  slots_.assign(slots_.size(), FREE_SLOT);
  for (const auto& [address, sums] : rare_) taken_ -= sums.charged;
  rare_.clear();
  return true;
}

bool NodeTable::giveInOrder(RunConsumer& out, FailureLog& failures) {
  addHeldSessions();
  if (runs_.empty()) {
    giveMemoryInOrder(out);
    return true;
  }
  if ((size_ != 0 || !rare_.empty()) && !spill()) {
    failures.take(failures_);
    return false;
  }
  return mergeRuns(runs_, *runNames_, RUN_PAYLOAD_SIZE, MERGE_MEMORY, out, failures, mergeWidth_);
}

namespace {

// Adds up the sums of each key and direction as they come in order, and hands them to the
// grouper as aggregation of their records would meet them.
class GroupingConsumer final : public RunConsumer {
 public:
  explicit GroupingConsumer(NodeGrouper& grouper) : grouper_(grouper) {}

  void put(std::string_view text, const char* payload) override {
    NodeSums received;
    NodeSums sent;
    NodeTable::decode(payload, received, sent);
    if (held_ && text == text_) {
      received_.add(received);
      sent_.add(sent);
      return;
    }
    flush();
    text_.assign(text);
    received_ = received;
    sent_ = sent;
    held_ = true;
  }
  void finish() {
    flush();
    grouper_.finish();
  }

 private:
  // The sums of a row's records, all at the text of the last of them: the row's address and
  // last date are those of that record.
  void flush() {
    if (!held_) return;
    splitSessionKey(std::string_view(text_.data(), text_.size() - SENT_WORD.size()), fields_);
    for (const bool sent : {false, true}) {
      const NodeSums& sums = sent ? sent_ : received_;
      if (sums.files == 0) continue;
      fields_.sent = sent;
      fields_.received = !sent;
      grouper_.add(fields_, static_cast<std::int64_t>(sums.files), sums.bytes);
    }
    held_ = false;
  }

  NodeGrouper& grouper_;
  std::string text_;
  NodeSums received_;
  NodeSums sent_;
  bool held_ = false;
  RecordFields fields_;
};

}  // namespace

void NodeTableRows::group(NodeGrouper& grouper, FailureLog& failures) {
  GroupingConsumer consumer(grouper);
  table_.giveInOrder(consumer, failures);
  consumer.finish();
}

bool NodeTableRows::exact(FailureLog& failures) {
  table_.addHeldSessions();
  if (table_.declined()) return false;
  // A group's counts are some of all counts: if all of them together cannot make the order
  // matter, no group's can.
  if (!table_.allBytes().orderMatters()) return true;
  GrandTotals scratch;
  NodeGrouper grouper(nullptr, scratch);
  group(grouper, failures);
  return !grouper.orderMattered();
}

void NodeTableRows::write(LineWriter& report, GrandTotals& totals, FailureLog& failures) {
  NodeGrouper grouper(&report, totals);
  group(grouper, failures);
}

}  // namespace tallyrep
