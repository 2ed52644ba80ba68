#include "stats/node_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/byte_scan.h"

namespace tallyrep {

namespace {

// A slot: the entry index in the low bits, the top bits of the word's hash above them.
constexpr unsigned INDEX_BITS = 24;
constexpr std::uint32_t INDEX_MASK = (std::uint32_t{1} << INDEX_BITS) - 1;
constexpr std::uint32_t FREE_SLOT = 0xFFFFFFFF;
constexpr std::size_t MAX_ENTRIES = INDEX_MASK;  // so that no slot in use equals FREE_SLOT
constexpr std::uint32_t NO_ENTRY = FREE_SLOT;

std::uint32_t slotOf(std::uint64_t hash, std::size_t index) {
  return static_cast<std::uint32_t>(hash >> (64 - (32 - INDEX_BITS))) << INDEX_BITS | static_cast<std::uint32_t>(index);
}

// A spill's work: on a thread of its own, or on the one that waits for it when there is none.
constexpr std::launch ON_ITS_OWN_THREAD = std::launch::async | std::launch::deferred;

// What a merge of the table's sorted run files may hold to read with.
constexpr std::size_t MERGE_MEMORY = 8 * 1024 * 1024;

// An item of the table's sorted run files is the text of the greatest record of an address word
// (its key and direction word), with the sums of each direction as its payload.
constexpr std::size_t SUMS_PAYLOAD_SIZE = 4 * sizeof(std::int64_t);

// The length of the key's address word: its leading spaces and the word after them.
std::size_t addressWordLength(std::string_view key) {
  std::size_t at = 0;
  while (at < key.size() && key[at] == ' ') ++at;
  while (at < key.size() && key[at] != ' ') ++at;
  return at;
}

std::uint64_t hashBytes(const char* bytes, std::size_t size) {
  constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = size * MULTIPLIER;
  for (; size >= 8; bytes += 8, size -= 8) hash = std::rotl((hash ^ bytescan::loadWord(bytes)) * MULTIPLIER, 29);
  if (size != 0) {
    char last[8] = {};
    std::memcpy(last, bytes, size);
    hash = std::rotl((hash ^ bytescan::loadWord(last)) * MULTIPLIER, 29);
  }
  hash ^= hash >> 32;
  return hash * MULTIPLIER;
}

// Whether `key` has the address word of `wordLength` bytes at the start of `word`.
bool hasAddressWord(std::string_view key, const char* word, std::size_t wordLength) {
  return key.size() >= wordLength && bytescan::sameBytes(key.data(), word, wordLength) &&
         (key.size() == wordLength || key[wordLength] == ' ');
}

static_assert(KEY_WIDTH % 8 == 0, "keys are ordered eight bytes at a time");

// -1, 0 or 1 as padded key `a` comes before, with or after `b`, eight bytes at a time.
int compareKeys(const char* a, const char* b) {
  for (std::size_t at = 0; at < KEY_WIDTH; at += 8) {
    const std::uint64_t x = bytescan::orderedWord(a + at);
    const std::uint64_t y = bytescan::orderedWord(b + at);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The text a record of `key` and `direction` begins with, and by which the records are sorted.
std::string recordText(std::string_view key, Direction direction) {
  std::string text(key);
  text.append(directionWord(direction));
  return text;
}

// -1, 0 or 1 as the records of (a, da) come before, with or after those of (b, db).
int compareRecords(std::string_view a, Direction da, std::string_view b, Direction db) {
  if (a.size() == KEY_WIDTH && b.size() == KEY_WIDTH) {
    // Padded keys: the direction words come at the same place.
    if (const int order = compareKeys(a.data(), b.data())) return order;
    return da == db ? 0 : (da < db ? -1 : 1);
  }
  return recordText(a, da).compare(recordText(b, db));
}

void encode(const DirectionSums& received, const DirectionSums& sent, char* payload) {
  const std::int64_t words[4] = {received.files, received.bytes, sent.files, sent.bytes};
  std::memcpy(payload, words, sizeof words);
}

void decode(const char* payload, DirectionSums& received, DirectionSums& sent) {
  std::int64_t words[4];
  std::memcpy(words, payload, sizeof words);
  received = DirectionSums{words[0], words[1]};
  sent = DirectionSums{words[2], words[3]};
}

// Hands what a merge of the table's sorted run files gives to the rows.
class ToRows final : public SortedRunConsumer {
 public:
  explicit ToRows(NodeGrouper& rows) : rows_(rows) {}
  void put(std::string_view text, const char* payload) override {
    const bool sent = text.ends_with(SENT_WORD);
    splitSessionKey(text.substr(0, text.size() - (sent ? SENT_WORD : RECV_WORD).size()), key_);
    DirectionSums received;
    DirectionSums sentSums;
    decode(payload, received, sentSums);
    rows_.add(key_.address, key_.date, received, sentSums);
  }

 private:
  NodeGrouper& rows_;
  RecordFields key_;
};

}  // namespace

NodeTable::NodeTable(std::size_t budget, SortedRunNames* sortedRunNames, std::size_t mergeWidth)
    : budget_(budget), sortedRunNames_(sortedRunNames), mergeWidth_(mergeWidth) {
  // The entries never move while the table is filled: their memory is taken once, and the
  // system gives it as it is first written.
  entries_.reserve(std::min(budget_ / ENTRY_COST, MAX_ENTRIES));
}

std::string_view NodeTable::keyOf(const Entry& entry, const std::vector<std::string>& longKeys) {
  if (entry.longKey != 0) return longKeys[entry.longKey - 1];
  return std::string_view(entry.key, KEY_WIDTH);
}

void NodeTable::addTransfer(std::string_view key, Direction direction, std::string_view /*countText*/,
                            std::int64_t count) {
  const DirectionSums file{1, count};
  const DirectionSums none;
  addSums(key, direction == Direction::Sent ? none : file, direction == Direction::Sent ? file : none);
}

void NodeTable::addSums(std::string_view key, const DirectionSums& received, const DirectionSums& sent) {
  if (declined_) return;
  allCounts_.add(received.bytes);
  allCounts_.add(sent.bytes);
  if (allCounts_.orderCanMatter()) {
    declined_ = true;
    return;
  }
  // The transfers of one session come one after another under one key.
  if (sessionKey_.empty() || !bytescan::sameText(key, sessionKey_)) {
    startSession(key);
    if (declined_) return;
  }
  // (A sent file is the greater record after a received one of its key, whichever came first.)
  Entry& entry = entries_[session_];
  if (received.files != 0) {
    entry.received.add(received);
    if (receivedIsGreater_) {
      setKey(entry, paddedKey_, Direction::Received);
      receivedIsGreater_ = false;
    }
  }
  if (sent.files != 0) {
    entry.sent.add(sent);
    if (sentIsGreater_) {
      setKey(entry, paddedKey_, Direction::Sent);
      receivedIsGreater_ = sentIsGreater_ = false;
    }
  }
}

void NodeTable::startSession(std::string_view key) {
  sessionKey_.assign(key);
  paddedKey_.assign(key);
  if (paddedKey_.size() < KEY_WIDTH) paddedKey_.resize(KEY_WIDTH, ' ');
  const std::size_t wordLength = addressWordLength(paddedKey_);
  const std::uint64_t hash = hashBytes(paddedKey_.data(), wordLength);
  std::uint32_t index = findOrAdd(paddedKey_, wordLength, hash);
  if (index == NO_ENTRY && sortedRunNames_ != nullptr && !entries_.empty()) {
    // The budget is spent: the sums go to a sorted run file, and the table starts again.
    if (!spill()) return;  // (the spill before failed: the table has declined)
    index = findOrAdd(paddedKey_, wordLength, hash);
  }
  if (index == NO_ENTRY) {
    declined_ = true;
    return;
  }
  session_ = index;
  const Entry& entry = entries_[index];
  if (paddedKey_.size() == KEY_WIDTH && entry.longKey == 0) {
    // Padded keys: one comparison tells both.
    const int order = compareKeys(paddedKey_.data(), entry.key);
    receivedIsGreater_ = order > 0;
    sentIsGreater_ = order > 0 || (order == 0 && entry.last == Direction::Received);
    return;
  }
  const std::string_view greatest = keyOf(entry);
  receivedIsGreater_ = compareRecords(paddedKey_, Direction::Received, greatest, entry.last) > 0;
  sentIsGreater_ = compareRecords(paddedKey_, Direction::Sent, greatest, entry.last) > 0;
}

bool NodeTable::roomFor(std::size_t keySize) const {
  std::size_t longKeyBytes = longKeyBytes_ + (keySize > KEY_WIDTH ? keySize + sizeof(std::string) : 0);
  for (const Spill& spill : spills_) longKeyBytes += spill.longKeyBytes;
  return entries_.size() < entries_.capacity() && (entries_.size() + 1) * ENTRY_COST + longKeyBytes <= budget_;
}

std::uint32_t NodeTable::findOrAdd(std::string_view paddedKey, std::size_t wordLength, std::uint64_t hash) {
  if (!slots_.empty()) {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = slotOf(hash, 0);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == FREE_SLOT) break;
      if ((held & ~INDEX_MASK) == tag &&
          hasAddressWord(keyOf(entries_[held & INDEX_MASK]), paddedKey.data(), wordLength)) {
        return held & INDEX_MASK;
      }
    }
  }
  if (!roomFor(paddedKey.size())) return NO_ENTRY;
  // At most half the slots are taken, so that a probe soon meets a free one.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != FREE_SLOT) slot = (slot + 1) & mask;
  slots_[slot] = slotOf(hash, entries_.size());
  Entry& added = entries_.emplace_back();
  added.longKey = 0;
  added.received = added.sent = DirectionSums();
  setKey(added, paddedKey, Direction::Received);
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

void NodeTable::setKey(Entry& entry, std::string_view paddedKey, Direction last) {
  entry.last = last;
  std::memcpy(entry.key, paddedKey.data(), KEY_WIDTH);
  if (paddedKey.size() == KEY_WIDTH) {
    entry.longKey = 0;
    return;
  }
  // (A longer key is charged to the budget when its entry is added; one that replaces
  // another's only adds to what the next entry must find room for.)
  if (entry.longKey == 0) {
    longKeys_.emplace_back();
    entry.longKey = static_cast<std::uint32_t>(longKeys_.size());
    longKeyBytes_ += sizeof(std::string);
  }
  std::string& longKey = longKeys_[entry.longKey - 1];
  longKeyBytes_ += paddedKey.size();
  longKeyBytes_ -= longKey.size();
  longKey.assign(paddedKey);
}

void NodeTable::grow() {
  const std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<std::uint32_t> slots(size, FREE_SLOT);
  const std::size_t mask = size - 1;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const std::string_view key = keyOf(entries_[index]);
    const std::uint64_t hash = hashBytes(key.data(), addressWordLength(key));
    std::size_t slot = hash & mask;
    while (slots[slot] != FREE_SLOT) slot = (slot + 1) & mask;
    slots[slot] = slotOf(hash, index);
  }
  slots_.swap(slots);
}

void NodeTable::sortEntries(std::vector<Entry>& entries, const std::vector<std::string>& longKeys) {
  // (No two entries have one address word, so their keys differ before their direction words.)
  std::sort(entries.begin(), entries.end(), [&longKeys](const Entry& a, const Entry& b) {
    if (a.longKey == 0 && b.longKey == 0) return compareKeys(a.key, b.key) < 0;
    return compareRecords(keyOf(a, longKeys), a.last, keyOf(b, longKeys), b.last) < 0;
  });
}

platform::FileOutcome NodeTable::writeEntries(std::vector<Entry>& entries, const std::vector<std::string>& longKeys,
                                              const std::string& name) {
  sortEntries(entries, longKeys);
  SortedRunWriter file(SUMS_PAYLOAD_SIZE);
  if (auto failure = file.open(name)) return failure;
  char payload[SUMS_PAYLOAD_SIZE];
  std::string text;
  for (const Entry& entry : entries) {
    text.assign(keyOf(entry, longKeys));
    text.append(directionWord(entry.last));
    encode(entry.received, entry.sent, payload);
    file.put(text, payload);
  }
  return file.close();
}

bool NodeTable::spill() {
  Spill& spill = spills_[nextSpill_];
  nextSpill_ = (nextSpill_ + 1) % SPILLS;
  if (!finishSpill(spill)) return false;
  // The entries go to the spill, and the table fills again in the memory that spill had before
  // (the dense board of the benchmark took an eighth less time than with the fold waiting).
  spill.entries.swap(entries_);
  spill.longKeys.swap(longKeys_);
  spill.longKeyBytes = longKeyBytes_;
  if (entries_.capacity() < spill.entries.capacity()) entries_.reserve(spill.entries.capacity());
  clear();
  sortedRunFiles_.push_back(sortedRunNames_->next());
  spill.work = std::async(ON_ITS_OWN_THREAD, [&spill, name = sortedRunFiles_.back()] {
    return writeEntries(spill.entries, spill.longKeys, name);
  });
  return true;
}

bool NodeTable::finishSpill(Spill& spill) {
  if (spill.work.valid()) {
    platform::FileOutcome failure = spill.work.get();  // (and what the spill threw, thrown here)
    if (!spillFailure_) spillFailure_ = std::move(failure);
  }
  spill.entries.clear();
  spill.longKeys.clear();
  spill.longKeyBytes = 0;
  if (spillFailure_) declined_ = true;
  return !spillFailure_;
}

bool NodeTable::finishSpills() {
  // The oldest first, so that the failure kept is the first.
  bool done = true;
  for (std::size_t i = 0; i < SPILLS; ++i) done = finishSpill(spills_[(nextSpill_ + i) % SPILLS]) && done;
  return done;
}

platform::FileOutcome NodeTable::takeSpillFailure() {
  static_cast<void>(finishSpills());
  return std::move(spillFailure_);
}

void NodeTable::clear() {
  entries_.clear();
  longKeys_.clear();
  longKeyBytes_ = 0;
  std::fill(slots_.begin(), slots_.end(), FREE_SLOT);
}

platform::FileOutcome NodeTable::giveRows(NodeGrouper& rows) {
  sessionKey_.clear();
  if (sortedRunFiles_.empty()) {
    sortEntries(entries_, longKeys_);
    RecordFields key;
    for (const Entry& entry : entries_) {
      splitSessionKey(keyOf(entry), key);
      rows.add(key.address, key.date, entry.received, entry.sent);
    }
    return std::nullopt;
  }
  if ((!entries_.empty() && !spill()) || !finishSpills()) return std::move(spillFailure_);
  ToRows toRows(rows);
  return mergeSortedRuns(sortedRunFiles_, *sortedRunNames_, SUMS_PAYLOAD_SIZE, MERGE_MEMORY, toRows, mergeWidth_);
}

}  // namespace tallyrep
