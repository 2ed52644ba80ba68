#include "run/sorted_runs.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/batch_worker.h"
#include "common/byte_scan.h"

namespace tallyrep {

namespace {

// Ten groups of 7 bits cover 64 bits; nine would cover only 63.
constexpr std::size_t MAX_NUMBER_BYTES = 10;  // a 64-bit count in base 128
// A floor under each reader's share of the budget: 600 bytes over 128 files would leave 4 bytes
// each, so with small budgets the buffers together exceed the budget.
constexpr std::size_t MIN_BUFFER_SIZE = 4096;

// Returns the place after the last byte written, so calls can be chained. 300 becomes AC 02: its
// low 7 bits, 2C, with the high bit set, then 300 >> 7 = 2.
char* putNumber(char* at, std::size_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

// The number of leading bytes `a` and `b` share, eight at a time.
std::size_t sharedPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = bytescan::loadWord(a.data() + i) ^ bytescan::loadWord(b.data() + i);
    if (x != 0) {
      // The first differing byte in memory is the lowest one of a little-endian word and the
      // highest of a big-endian one. A difference in the third byte leaves 16 to 23 zero bits, and
      // dividing by 8 gives 2.
      const int zeroBits = std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x);
      return i + static_cast<std::size_t>(zeroBits) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The first sixteen bytes of a text as two numbers in their byte order, zeros past its end:
// two texts whose numbers differ are in the order of their numbers.
struct FirstBytes {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  // A byte at a time: the reader has only just written the text, and a load of eight bytes
  // that two of its writes put there waits until both are done (the dense board's merge spent
  // twice the processor time).
  explicit FirstBytes(std::string_view text) {
    const auto byte = [text](std::size_t i) -> std::uint64_t {
      return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    for (std::size_t i = 0; i < 8; ++i) high = high << 8 | byte(i);
    for (std::size_t i = 8; i < 16; ++i) low = low << 8 | byte(i);
  }
  auto operator<=>(const FirstBytes&) const = default;
};

// The readers of one merge, least text first: a tree of matches whose leaves are the readers,
// in which each inner node keeps the reader that lost the match played there, and the root the
// winner. When the winner moves on, only the matches on its way up are played again, one a
// level; each reader's first sixteen bytes are kept as numbers, so that most matches compare
// numbers only. (Measured on the benchmark's dense board, 26 files: a third fewer instructions
// than std::push_heap and std::pop_heap over the texts, and its rows made in 0.33 s instead of
// 0.39 s.)
class MergeTree {
 public:
  // Moves each reader to its first item.
  explicit MergeTree(const std::vector<std::unique_ptr<SortedRunReader>>& readers) : losers_(readers.size()) {
    for (const auto& reader : readers) {
      const bool ended = !reader->next();
      leaves_.push_back(Leaf{FirstBytes(reader->text()), reader.get(), ended});
    }
    const std::size_t size = leaves_.size();
    std::vector<std::size_t> winners(2 * size);
    for (std::size_t i = 0; i < size; ++i) winners[size + i] = i;
    for (std::size_t node = size - 1; node > 0; --node) {
      const std::size_t a = winners[2 * node];
      const std::size_t b = winners[2 * node + 1];
      winners[node] = before(a, b) ? a : b;
      losers_[node] = before(a, b) ? b : a;
    }
    if (size != 0) losers_[0] = winners[1];
  }
  MergeTree(const MergeTree&) = delete;
  MergeTree& operator=(const MergeTree&) = delete;

  // The reader of the least text; null when every reader has ended.
  SortedRunReader* least() const {
    return leaves_.empty() || leaves_[losers_[0]].ended ? nullptr : leaves_[losers_[0]].reader;
  }
  // Moves the least reader on to its next item.
  void advance() {
    std::size_t winner = losers_[0];
    Leaf& leaf = leaves_[winner];
    leaf.ended = !leaf.reader->next();
    if (!leaf.ended) leaf.firstBytes = FirstBytes(leaf.reader->text());
    for (std::size_t node = (winner + leaves_.size()) / 2; node > 0; node /= 2) {
      if (before(losers_[node], winner)) std::swap(losers_[node], winner);
    }
    losers_[0] = winner;
  }

 private:
  struct Leaf {
    FirstBytes firstBytes;
    SortedRunReader* reader;
    bool ended;
  };
  // Whether leaf `a` comes first: an ended one comes last.
  bool before(std::size_t a, std::size_t b) const {
    const Leaf& x = leaves_[a];
    const Leaf& y = leaves_[b];
    if (x.ended || y.ended) return !x.ended;
    if (x.firstBytes != y.firstBytes) return x.firstBytes < y.firstBytes;
    return x.reader->text() < y.reader->text();
  }

  std::vector<Leaf> leaves_;
  std::vector<std::size_t> losers_;  // [0] the winner, [1, size) the losers of the inner nodes
};

// Items of a merge on their way to its consumer: each text, then its payload.
struct MergedItems {
  std::string bytes;
  std::vector<std::size_t> textSizes;
  void clear() {
    bytes.clear();
    textSizes.clear();
  }
};

// What a batch of merged items holds before it is handed over: about what a core's own cache holds.
constexpr std::size_t MERGED_BATCH_BYTES = 256 * 1024;

// Merges open readers into `out`, and closes them. The consumer takes the items on a thread of
// its own, a batch at a time, while the merge goes on (the benchmark's dense board, 3 million
// addresses in 12 files: its rows took a seventh less time at the least, a third by the median,
// and the whole run a tenth less).
platform::FileOutcome mergeOpened(std::vector<std::unique_ptr<SortedRunReader>>& readers, std::size_t payloadSize,
                                  SortedRunConsumer& out) {
  BatchWorker<MergedItems> consumer([&out, payloadSize](MergedItems& items) {
    const char* at = items.bytes.data();
    for (const std::size_t size : items.textSizes) {
      out.put(std::string_view(at, size), at + size);
      at += size + payloadSize;
    }
  });
  MergedItems items;
  MergeTree tree(readers);
  while (SortedRunReader* reader = tree.least()) {
    items.bytes.append(reader->text());
    items.bytes.append(reader->payload(), payloadSize);
    items.textSizes.push_back(reader->text().size());
    if (items.bytes.size() >= MERGED_BATCH_BYTES) consumer.hand(items);
    tree.advance();
  }
  consumer.finish(items);
  platform::FileOutcome failure;
  for (auto& reader : readers) {
    if (auto unread = reader->close(); unread && !failure) failure = std::move(unread);
  }
  return failure;
}

}  // namespace

std::string SortedRunNames::next() {
  made_.push_back(prefix_ + std::to_string(made_.size() + 1));
  return made_.back();
}

platform::FileOutcome SortedRunWriter::open(std::string_view name) {
  name_.assign(name);
  previous_.clear();
  if (auto failure = out_.openForWriting(name)) return platform::FileFailure{"create", name_, *failure};
  return std::nullopt;
}

// After "2:250/1", the text "2:250/10" is stored as 7, 1 and "0". The first item of a file shares
// nothing, because open() empties `previous_`.
void SortedRunWriter::put(std::string_view text, const char* payload) {
  const std::size_t shared = sharedPrefix(previous_, text);
  const std::string_view rest = text.substr(shared);
  char header[2 * MAX_NUMBER_BYTES];
  const char* end = putNumber(putNumber(header, shared), rest.size());
  out_.writeText(std::string_view(header, static_cast<std::size_t>(end - header)));
  out_.writeText(rest);
  if (payloadSize_ != 0) out_.writeText(std::string_view(payload, payloadSize_));
  previous_.resize(shared);
  previous_.append(rest);
}

platform::FileOutcome SortedRunWriter::close() {
  if (auto failure = out_.close()) return platform::FileFailure{"write", name_, *failure};
  return std::nullopt;
}

SortedRunReader::SortedRunReader(std::size_t payloadSize, std::size_t bufferSize)
    : payloadSize_(payloadSize),
      bufferSize_(std::max(bufferSize, MIN_BUFFER_SIZE)),
      buffer_(bufferSize_, '\0'),
      payload_(payloadSize, '\0') {}

platform::FileOutcome SortedRunReader::open(std::string_view name) {
  name_.assign(name);
  next_ = end_ = 0;
  ended_ = false;
  text_.clear();
  failure_.reset();
  if (auto failure = file_.open(name)) {
    failure_ = failure;
    return platform::FileFailure{"read", name_, *failure};
  }
  return std::nullopt;
}

platform::FileOutcome SortedRunReader::close() {
  file_.close();
  if (auto failure = std::exchange(failure_, std::nullopt)) return platform::FileFailure{"read", name_, *failure};
  return std::nullopt;
}

bool SortedRunReader::next() {
  if (failure_) return false;
  // Asks for enough bytes to hold both numbers, as takeNumber() never refills. Fewer are normal
  // near the end of the file; only when none are left is there no further item.
  if (!fillAtLeast(2 * MAX_NUMBER_BYTES) && next_ == end_) return false;  // the end of the file, or a failure
  std::size_t shared = 0;
  std::size_t length = 0;
  if (!takeNumber(shared) || !takeNumber(length) || shared > text_.size()) return damaged();
  text_.resize(shared);
  // Taken piece by piece, so a text longer than the buffer does not make the buffer grow.
  while (length > 0) {
    if (next_ == end_ && !fillAtLeast(1)) return damaged();
    const std::size_t piece = std::min(length, end_ - next_);
    text_.append(buffer_, next_, piece);
    next_ += piece;
    length -= piece;
  }
  if (payloadSize_ != 0) {
    if (!fillAtLeast(payloadSize_)) return damaged();
    std::memcpy(payload_.data(), buffer_.data() + next_, payloadSize_);
    next_ += payloadSize_;
  }
  return true;
}

// Moves the unread bytes to the front and reads behind them until `wanted` are there, growing the
// buffer if it is too small. With 6 of 4096 bytes unread, up to 4090 can be read. Positions in the
// buffer from before the call no longer hold.
bool SortedRunReader::fillAtLeast(std::size_t wanted) {
  if (end_ - next_ >= wanted) return true;
  buffer_.erase(0, next_);
  end_ -= next_;
  next_ = 0;
  if (buffer_.size() < std::max(wanted, bufferSize_)) buffer_.resize(std::max(wanted, bufferSize_));
  while (end_ < wanted && !failure_ && !ended_) {
    platform::SystemError error;
    const long got = file_.read(buffer_.data() + end_, buffer_.size() - end_, error);
    if (got < 0) failure_ = error;
    if (got <= 0) ended_ = true;
    if (got > 0) end_ += static_cast<std::size_t>(got);
  }
  return end_ >= wanted;
}

bool SortedRunReader::takeNumber(std::size_t& value) {
  value = 0;
  for (unsigned shift = 0; next_ < end_ && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(buffer_[next_++]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return true;
  }
  return false;
}

bool SortedRunReader::damaged() {
  // An earlier read error is the real cause and is kept.
  if (!failure_) failure_ = platform::SystemError{EIO, "the sorted run file is cut short or damaged"};
  return false;
}

platform::FileOutcome mergeSortedRuns(std::vector<std::string>& files, SortedRunNames& names, std::size_t payloadSize,
                                      std::size_t memoryBudget, SortedRunConsumer& out, std::size_t maxWidth) {
  std::size_t width = std::max<std::size_t>(maxWidth, 2);
  for (;;) {
    // As many files as may be open at once, from the front.
    const std::size_t wanted = std::min(width, files.size());
    const std::size_t bufferSize = memoryBudget / std::max<std::size_t>(wanted, 1);
    std::vector<std::unique_ptr<SortedRunReader>> readers;
    for (std::size_t i = 0; i < wanted; ++i) {
      auto reader = std::make_unique<SortedRunReader>(payloadSize, bufferSize);
      if (auto failure = reader->open(files[i])) {
        if (platform::outOfDescriptors(failure->error) && readers.size() >= 2) break;
        for (auto& opened : readers) (void)opened->close();  // (nothing read yet)
        return failure;
      }
      readers.push_back(std::move(reader));
    }
    if (readers.size() == files.size()) return mergeOpened(readers, payloadSize, out);

    // A round: the files opened are merged into a new one, which needs a descriptor too.
    const std::string merged = names.next();
    SortedRunWriter writer(payloadSize);
    platform::FileOutcome opened;
    while ((opened = writer.open(merged)) && platform::outOfDescriptors(opened->error) && readers.size() > 2) {
      (void)readers.back()->close();  // (nothing read yet)
      readers.pop_back();
    }
    if (opened) {
      for (auto& reader : readers) (void)reader->close();  // (nothing read yet)
      return opened;
    }
    width = std::min(width, readers.size());
    const std::size_t inputs = readers.size();
    platform::FileOutcome failure = mergeOpened(readers, payloadSize, writer);
    if (auto unwritten = writer.close(); unwritten && !failure) failure = std::move(unwritten);
    if (failure) return failure;
    for (std::size_t i = 0; i < inputs; ++i) {
      if (auto left = platform::deleteFile(files[i])) return platform::FileFailure{"delete", files[i], *left};
    }
    files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(inputs));
    files.push_back(merged);
  }
}

}  // namespace tallyrep
