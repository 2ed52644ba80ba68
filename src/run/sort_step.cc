// How the sort works.
//
// Runs: the input is read in large blocks straight into the front of one block of memory of
// the budget's size, the chunk, and split into lines there; no line is copied. Consecutive
// records of one session carry the same key in their first KEY_WIDTH bytes, so the chunk notes
// groups, not lines: runs of consecutive lines with equal keys, each with its key (the first
// KEY_WIDTH bytes as three 64-bit numbers in byte order) and where its text lies. It sorts the
// groups by key, then, key by key, splits the lines of the key's groups (usually one) again,
// sorts them by what follows the key and writes them. A full chunk becomes a sorted run file;
// input that fits one chunk goes straight to the output.
//
// Run files hold each line as the number of leading bytes it shares with the line before it,
// the number of bytes after those, and those bytes: sorted records share most of their key
// with their neighbour, so runs are a fraction of the size of the text.
//
// Merge: a tournament of run cursors, each holding its current line decoded in a buffer of its
// own, the key's words and the two words after them. The least line is written and its cursor
// moves on; while its next line comes no later than the best line of the other runs it goes on
// without another match. More runs than MAX_MERGE_WIDTH are merged in rounds.
//
// Order: every comparison is plain byte order of whole lines. Words compared as numbers stand
// for the bytes they hold, read with zeros past a shorter line's end; when they are equal the
// rest of the lines decides (lessAfter), so a line and the same line with zeros added still
// come out in byte order.
//
// Memory: the chunk is the budget; a merge gives each run an equal share of it to read with.
// Beside that there are the output block and one line per cursor. A line too long for an empty
// chunk is collected on its own (as the line reader would) and becomes a run of one line.
#include "run/sort_step.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/word_scan.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"
#include "run/line_writer.h"
#include "run/run_files.h"

namespace tallyrep {

namespace {

// How many runs one merge reads at once; more runs are merged in several rounds.
constexpr std::size_t MAX_MERGE_WIDTH = 128;
constexpr std::size_t MIN_MERGE_BLOCK = 4096;
// The most the chunk asks of the input at once, so that the lines are split while the bytes
// are still in the cache.
constexpr std::size_t READ_BLOCK = 256 * 1024;
// The block in which the output and the run files are written.
constexpr std::size_t WRITE_BLOCK = 256 * 1024;
// Offsets in the chunk are 32-bit and lengths 31-bit.
constexpr std::size_t MAX_CHUNK = std::size_t{1} << 30;

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char END_OF_FILE_MARK = 0x1A;

// ---- Line order -------------------------------------------------------------------------

static_assert(KEY_WIDTH % 8 == 0);
constexpr std::size_t KEY_WORDS = KEY_WIDTH / 8;

constexpr std::uint64_t byteSwap(std::uint64_t x) {
#if defined(__GNUC__)
  return __builtin_bswap64(x);
#else
  x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
  x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
  return (x << 32) | (x >> 32);
#endif
}

// Eight bytes as a number whose order is their byte order.
std::uint64_t orderedWord(const char* p) {
  const std::uint64_t word = wordscan::load(p);
  if constexpr (std::endian::native == std::endian::little) return byteSwap(word);
  return word;
}

// A line's first KEY_WIDTH bytes as numbers in byte order, zeros past the end of a shorter line.
// Keys compare as the bytes do, except that a short line equals itself followed by zeros: equal
// keys leave the order to the whole lines.
struct Key {
  std::uint64_t word[KEY_WORDS];

  friend auto operator<=>(const Key&, const Key&) = default;
};

Key keyOf(std::string_view line) {
  const char* p = line.data();
  char padded[KEY_WIDTH];
  if (line.size() < KEY_WIDTH) {
    std::memset(padded, 0, KEY_WIDTH);
    if (!line.empty()) std::memcpy(padded, line.data(), line.size());
    p = padded;
  }
  Key key;
  for (std::size_t i = 0; i < KEY_WORDS; ++i) key.word[i] = orderedWord(p + 8 * i);
  return key;
}

// The key of a line at least KEY_WIDTH bytes long, from its first bytes as loaded.
Key keyOfWords(const std::uint64_t (&loaded)[KEY_WORDS]) {
  Key key;
  for (std::size_t i = 0; i < KEY_WORDS; ++i) {
    key.word[i] = std::endian::native == std::endian::little ? byteSwap(loaded[i]) : loaded[i];
  }
  return key;
}

// The `count` bytes (at most eight) of `s` from `at` as the high bytes of a number in byte
// order, zeros after them.
std::uint64_t partialWord(std::string_view s, std::size_t at, std::size_t count) {
  if (count == 0) return 0;
  if (s.size() >= 8) return orderedWord(s.data() + at + count - 8) << (8 * (8 - count));
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{static_cast<unsigned char>(s[at + i])} << (56 - 8 * i);
  return word;
}

// Plain byte order, eight bytes at a time.
bool lessBytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = orderedWord(a.data() + i);
    const std::uint64_t y = orderedWord(b.data() + i);
    if (x != y) return x < y;
  }
  // Fewer than eight bytes of the shorter line are left. Where the longer one goes on, the
  // shorter one reads as zeros: a difference there puts the shorter first, as does none.
  const std::uint64_t x = partialWord(a, i, std::min<std::size_t>(a.size() - i, 8));
  const std::uint64_t y = partialWord(b, i, std::min<std::size_t>(b.size() - i, 8));
  if (x != y) return x < y;
  return a.size() < b.size();
}

// Byte order of two lines whose first `known` bytes are equal when read with zeros past the end
// of a shorter line. If one of them is shorter than that, it is the other's beginning.
bool lessAfter(std::string_view a, std::string_view b, std::size_t known) {
  if (a.size() >= known && b.size() >= known) return lessBytes(a.substr(known), b.substr(known));
  return a.size() < b.size();
}

// The eight bytes of a line from `at` in byte order, zeros past its end.
std::uint64_t wordAt(std::string_view line, std::size_t at) {
  if (line.size() <= at) return 0;
  return partialWord(line, at, std::min<std::size_t>(line.size() - at, 8));
}

// The eight bytes after the key: with the key, they decide the order of most records.
std::uint64_t tailWordOf(std::string_view line) { return wordAt(line, KEY_WIDTH); }
constexpr std::size_t KNOWN_BY_KEY_AND_TAIL = KEY_WIDTH + 8;

// Asks for the bytes at `p` to be brought into the cache, where the compiler can.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The number of leading bytes `a` and `b` share.
std::size_t sharedPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = wordscan::load(a.data() + i) ^ wordscan::load(b.data() + i);
    if (x != 0) {
      const int zeroBits = std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x);
      return i + static_cast<std::size_t>(zeroBits) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// ---- Output blocks ----------------------------------------------------------------------

// Bytes collected in a large block and handed to a LineWriter whole. A failed write is kept
// by the writer.
class OutputBlock {
 public:
  explicit OutputBlock(LineWriter& out) : out_(out), block_(new char[WRITE_BLOCK]) {}
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;
  ~OutputBlock() { flush(); }

  // Room for `size` bytes at the end of the block, or nullptr when they never fit one block.
  char* reserve(std::size_t size) {
    if (used_ + size > WRITE_BLOCK) flush();
    return size <= WRITE_BLOCK ? block_.get() + used_ : nullptr;
  }
  void commit(std::size_t size) { used_ += size; }
  void append(std::string_view bytes) {
    if (char* at = reserve(bytes.size())) {
      std::memcpy(at, bytes.data(), bytes.size());
      commit(bytes.size());
    } else {
      out_.writeText(bytes);
    }
  }
  void flush() {
    if (used_ > 0) out_.writeText(std::string_view(block_.get(), used_));
    used_ = 0;
  }

 private:
  LineWriter& out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

// Writes sorted lines as text, each ended by CR LF: the sorted work file.
class TextSink {
 public:
  explicit TextSink(LineWriter& out) : block_(out) {}

  void put(std::string_view line) {
    if (char* at = block_.reserve(line.size() + 2)) {
      std::memcpy(at, line.data(), line.size());
      at[line.size()] = CR;
      at[line.size() + 1] = LF;
      block_.commit(line.size() + 2);
    } else {
      block_.append(line);
      block_.append("\r\n");
    }
  }

 private:
  OutputBlock block_;
};

// Writes sorted lines in the form of a run file: for each line the bytes it shares with the
// line before, the count of the bytes that follow (both as base-128 numbers, low digits first,
// the high bit marking that more follow) and those bytes.
class RunSink {
 public:
  static constexpr std::size_t MAX_NUMBER_BYTES = 10;  // a 64-bit count in base 128

  // With `linesStay`, a line given to put() stays where it is until the next one is put (the
  // lines of a chunk); otherwise the sink keeps a copy of the last line to compare the next with.
  RunSink(LineWriter& out, bool linesStay) : block_(out), linesStay_(linesStay) {}

  void put(std::string_view line) {
    const std::size_t shared = sharedPrefix(previous_, line);
    const std::string_view rest = line.substr(shared);
    char* at = block_.reserve(2 * MAX_NUMBER_BYTES + rest.size());
    if (at != nullptr) {
      char* end = putNumber(putNumber(at, shared), rest.size());
      std::memcpy(end, rest.data(), rest.size());
      block_.commit(static_cast<std::size_t>(end - at) + rest.size());
    } else {
      char header[2 * MAX_NUMBER_BYTES];
      char* end = putNumber(putNumber(header, shared), rest.size());
      block_.append(std::string_view(header, static_cast<std::size_t>(end - header)));
      block_.append(rest);
    }
    if (linesStay_) {
      previous_ = line;
    } else {
      copy_.resize(shared);
      copy_.append(rest);
      previous_ = copy_;
    }
  }

 private:
  static char* putNumber(char* at, std::size_t value) {
    while (value >= 0x80) {
      *at++ = static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
  }

  OutputBlock block_;
  bool linesStay_;
  std::string_view previous_;
  std::string copy_;
};

// ---- The chunk --------------------------------------------------------------------------

// The first CR, LF or 0x1A in [p, stop), or stop. All three lie below 0x1B, so eight bytes at
// a time are skipped while none of them is that low.
const char* findLineEnd(const char* p, const char* stop) {
  while (stop - p >= 8) {
    const std::uint64_t low = wordscan::bytesBelow(wordscan::load(p), END_OF_FILE_MARK + 1);
    if (low != 0) {
      for (const char* q = p + wordscan::firstMarked(low); q < p + 8; ++q) {
        if (*q == CR || *q == LF || *q == END_OF_FILE_MARK) return q;
      }
    }
    p += 8;
  }
  for (; p < stop; ++p) {
    if (*p == CR || *p == LF || *p == END_OF_FILE_MARK) return p;
  }
  return stop;
}

// Moves past the line end at `lineEnd` (CR LF taken together) inside one group's text.
const char* afterLineEnd(const char* lineEnd) { return lineEnd + (lineEnd[0] == CR && lineEnd[1] == LF ? 2 : 1); }

// Lines read from the input into one block of memory, sorted there.
//
// The block is split in two: the text as read at the front, and the index behind it. While
// reading, the index holds one Group per run of consecutive lines with equal keys: the key and
// where the group's text lies. The rest of the index is kept free for the sort, which needs a
// LineRef per line of the key it is sorting. Where the split lies follows what the lines
// before needed. Lines are split by the line reader's rules: a line ends at CR, LF or CR LF,
// and 0x1A ends the input.
class Chunk {
 public:
  enum class Fill {
    Full,        // no further line fits; with no line at all, the next line is too long for a chunk
    InputEnded,  // every line of the input is in the chunk
    ReadFailed,  // the input failed; the lines read whole before it are in the chunk
  };

  explicit Chunk(std::size_t budget)
      : capacity_(std::clamp<std::size_t>(budget, 64, MAX_CHUNK) & ~std::size_t{7}),
        memory_(new unsigned char[capacity_]) {
    setSplit(capacity_ * 3 / 4);  // records of about 37 bytes need about a third of that in index
  }

  bool empty() const { return lineCount_ == 0; }

  // Reads and splits lines until the chunk is full or the input ends.
  Fill fill(platform::InputFile& input, platform::SystemError& failure);

  // Reads the line the chunk could not take even when empty, whole, into `line`; lines after it
  // stay for the chunk.
  Fill takeLongLine(platform::InputFile& input, platform::SystemError& failure, std::string& line);

  // Writes the chunk's lines in order to `sink` and empties the chunk, keeping a line not read
  // to its end.
  template <typename Sink>
  void sortInto(Sink& sink);

 private:
  // Consecutive lines with equal keys: from the first byte of the first line to the last byte
  // (line end excluded) of the last.
  struct Group {
    Key key;
    std::uint32_t begin;
    std::uint32_t end;
  };
  // A line of the key being sorted.
  struct LineRef {
    std::uint64_t tail;  // tailWordOf the line
    std::uint32_t offset;
    std::uint32_t length;
  };
  static_assert(sizeof(Group) % 8 == 0 && sizeof(LineRef) % 8 == 0);

  char* text() { return reinterpret_cast<char*>(memory_.get()); }
  Group* groups() { return reinterpret_cast<Group*>(memory_.get() + split_); }
  std::string_view lineText(const LineRef& line) { return std::string_view(text() + line.offset, line.length); }

  void setSplit(std::size_t split) { split_ = split & ~std::size_t{7}; }
  // Takes the line [begin, end) with this key into the chunk unless the index has no room for it.
  bool admit(std::size_t begin, std::size_t end, const Key& key);
  // Reads more text after dataEnd_ (there must be room); false when the input failed.
  bool readMore(platform::InputFile& input, platform::SystemError& failure);
  void endLineAt(const char* lineEnd);
  void startNextChunk();

  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> memory_;
  std::size_t split_ = 0;  // the text is [0, split_), the index [split_, capacity_)

  std::size_t dataEnd_ = 0;  // bytes of text read
  std::size_t next_ = 0;     // where the first line not yet taken begins
  bool skipLineFeed_ = false;  // the last line ended with a CR at dataEnd_: an LF next belongs to it
  bool inputEnded_ = false;

  std::size_t lineCount_ = 0;
  std::size_t groupCount_ = 0;
};

bool Chunk::readMore(platform::InputFile& input, platform::SystemError& failure) {
  const long got = input.read(text() + dataEnd_, std::min(split_ - dataEnd_, READ_BLOCK), failure);
  if (got < 0) {
    // As with the line reader, a line cut short by a failure is not trusted.
    inputEnded_ = true;
    dataEnd_ = next_;
    return false;
  }
  if (got == 0) inputEnded_ = true;
  dataEnd_ += static_cast<std::size_t>(got);
  return true;
}

// Moves past the end of the line that ends at `lineEnd`: a CR with an LF after it, a CR, an LF
// or the mark that ends the input.
void Chunk::endLineAt(const char* lineEnd) {
  next_ = static_cast<std::size_t>(lineEnd - text());
  if (*lineEnd == END_OF_FILE_MARK) {
    inputEnded_ = true;
    dataEnd_ = next_;
    return;
  }
  ++next_;
  if (*lineEnd == CR) {
    if (next_ < dataEnd_) {
      if (text()[next_] == LF) ++next_;
    } else {
      skipLineFeed_ = true;
    }
  }
}

bool Chunk::admit(std::size_t begin, std::size_t end, const Key& key) {
  const bool startsGroup = groupCount_ == 0 || groups()[groupCount_ - 1].key != key;
  const std::size_t indexNeeded = (groupCount_ + startsGroup) * sizeof(Group) + (lineCount_ + 1) * sizeof(LineRef);
  if (indexNeeded > capacity_ - split_) return false;
  if (startsGroup) {
    new (groups() + groupCount_++) Group{key, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
  } else {
    groups()[groupCount_ - 1].end = static_cast<std::uint32_t>(end);
  }
  ++lineCount_;
  return true;
}

Chunk::Fill Chunk::fill(platform::InputFile& input, platform::SystemError& failure) {
  for (;;) {
    // Take every line read to its end.
    for (;;) {
      if (skipLineFeed_ && next_ < dataEnd_) {
        skipLineFeed_ = false;
        if (text()[next_] == LF) ++next_;
      }
      if (next_ == dataEnd_) break;
      if (text()[next_] == END_OF_FILE_MARK) {
        inputEnded_ = true;
        dataEnd_ = next_;
        break;
      }
      // Most lines are longer than the key: when its bytes hold no line end (no byte below
      // 0x1B), the search goes on after them and the words read make the key.
      const char* const begin = text() + next_;
      const char* const stop = text() + dataEnd_;
      const char* lineEnd;
      Key key;
      std::uint64_t loaded[KEY_WORDS];
      std::uint64_t low = 1;
      if (stop - begin >= static_cast<std::ptrdiff_t>(KEY_WIDTH)) {
        low = 0;
        for (std::size_t i = 0; i < KEY_WORDS; ++i) {
          loaded[i] = wordscan::load(begin + 8 * i);
          low |= wordscan::bytesBelow(loaded[i], END_OF_FILE_MARK + 1);
        }
      }
      if (low == 0) {
        lineEnd = findLineEnd(begin + KEY_WIDTH, stop);
        key = keyOfWords(loaded);
      } else {
        lineEnd = findLineEnd(begin, stop);
        key = keyOf(std::string_view(begin, static_cast<std::size_t>(lineEnd - begin)));
      }
      if (lineEnd == stop) break;
      if (!admit(next_, static_cast<std::size_t>(lineEnd - text()), key)) return Fill::Full;
      endLineAt(lineEnd);
    }
    if (inputEnded_) {
      // A last line without a line end.
      if (next_ < dataEnd_) {
        if (!admit(next_, dataEnd_, keyOf(std::string_view(text() + next_, dataEnd_ - next_)))) return Fill::Full;
        next_ = dataEnd_;
      }
      return Fill::InputEnded;
    }
    if (dataEnd_ == split_) {
      if (lineCount_ > 0 || next_ == 0) return Fill::Full;
      // Only bytes already passed over (a long line taken out) fill the text: drop them.
      std::memmove(text(), text() + next_, dataEnd_ - next_);
      dataEnd_ -= next_;
      next_ = 0;
    }
    if (!readMore(input, failure)) return Fill::ReadFailed;
  }
}

Chunk::Fill Chunk::takeLongLine(platform::InputFile& input, platform::SystemError& failure, std::string& line) {
  line.clear();
  for (;;) {
    const char* lineEnd = findLineEnd(text() + next_, text() + dataEnd_);
    if (lineEnd != text() + dataEnd_) {
      line.append(text() + next_, static_cast<std::size_t>(lineEnd - (text() + next_)));
      endLineAt(lineEnd);
      return inputEnded_ ? Fill::InputEnded : Fill::Full;
    }
    line.append(text() + next_, dataEnd_ - next_);
    next_ = dataEnd_ = 0;
    if (inputEnded_) return Fill::InputEnded;
    if (!readMore(input, failure)) return Fill::ReadFailed;
  }
}

template <typename Sink>
void Chunk::sortInto(Sink& sink) {
  Group* const group = groups();
  LineRef* const lines = reinterpret_cast<LineRef*>(group + groupCount_);
  std::sort(group, group + groupCount_, [](const Group& a, const Group& b) { return a.key < b.key; });

  // Key by key: the lines of the key's groups (usually one) are split again, sorted among
  // themselves and written. A group's lines lie together, so the text is met a group at a time;
  // it is fetched a few groups ahead.
  constexpr std::size_t AHEAD = 8;
  for (std::size_t g = 0; g < std::min(groupCount_, AHEAD); ++g) prefetch(text() + group[g].begin);
  for (std::size_t g = 0; g < groupCount_;) {
    std::size_t count = 0;
    const Key& key = group[g].key;
    for (; g < groupCount_ && group[g].key == key; ++g) {
      if (g + AHEAD < groupCount_) {
        prefetch(text() + group[g + AHEAD].begin);
        prefetch(text() + std::min<std::size_t>(group[g + AHEAD].begin + 64, group[g + AHEAD].end));
      }
      // When the key's last byte is not a zero, every line of the group is longer than the
      // key, and no key holds a line end.
      const std::size_t skip = (group[g].key.word[KEY_WORDS - 1] & 0xFF) != 0 ? KEY_WIDTH : 0;
      const char* p = text() + group[g].begin;
      const char* const end = text() + group[g].end;
      for (;;) {
        const char* lineEnd = findLineEnd(p + skip, end);
        const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
        new (lines + count++) LineRef{tailWordOf(line), static_cast<std::uint32_t>(p - text()),
                                      static_cast<std::uint32_t>(line.size())};
        if (lineEnd == end) break;
        p = afterLineEnd(lineEnd);
      }
    }
    if (count > 1) {
      std::sort(lines, lines + count, [this](const LineRef& a, const LineRef& b) {
        if (a.tail != b.tail) return a.tail < b.tail;
        return lessAfter(lineText(a), lineText(b), KNOWN_BY_KEY_AND_TAIL);
      });
    }
    for (std::size_t i = 0; i < count; ++i) sink.put(lineText(lines[i]));
  }
  startNextChunk();
}

// Keeps the line not yet read to its end at the front, and splits the memory for the next
// chunk as this one's lines would have needed it.
void Chunk::startNextChunk() {
  const std::size_t carried = dataEnd_ - next_;
  std::memmove(text(), text() + next_, carried);
  const std::size_t textUsed = next_;
  const std::size_t indexUsed = groupCount_ * sizeof(Group) + lineCount_ * sizeof(LineRef);
  if (textUsed + indexUsed > 0) {
    const double textShare = static_cast<double>(textUsed) / static_cast<double>(textUsed + indexUsed);
    setSplit(static_cast<std::size_t>(static_cast<double>(capacity_) * std::clamp(textShare, 0.05, 0.95)));
  }
  if (split_ < carried) setSplit(carried + 8);
  next_ = 0;
  dataEnd_ = carried;
  lineCount_ = 0;
  groupCount_ = 0;
}

// ---- Runs and the merge -----------------------------------------------------------------

class RunFiles {
 public:
  explicit RunFiles(FailureLog& failures) : failures_(failures) {}
  ~RunFiles() {
    for (const std::string& name : created_) failures_.note("delete", name, platform::deleteFile(name));
  }
  std::string next() {
    created_.push_back(std::string(SORT_RUN_PREFIX) + std::to_string(created_.size() + 1));
    return created_.back();
  }

 private:
  FailureLog& failures_;
  std::vector<std::string> created_;
};

bool closeWriter(LineWriter& out, std::string_view name, FailureLog& failures) {
  out.close();
  if (auto failure = out.takeError()) {
    failures.note("write", name, failure->reason);
    return false;
  }
  return true;
}

// Reads a run file line by line.
class RunCursor {
 public:
  explicit RunCursor(std::size_t blockSize) : blockSize_(blockSize), block_(new char[blockSize]) { growLine(256); }

  bool open(std::string_view name) {
    if (auto failure = file_.open(name)) {
      failure_ = failure->reason;
      return false;
    }
    return true;
  }

  // Moves to the next line; false at the end of the run or after a failure.
  bool advance() {
    if (end_ - next_ < 2 * RunSink::MAX_NUMBER_BYTES && !fillAtLeast(2 * RunSink::MAX_NUMBER_BYTES) && next_ == end_) {
      return false;
    }
    std::size_t shared = 0;
    std::size_t length = 0;
    if (!takeNumber(shared) || !takeNumber(length) || shared > lineSize_) return corrupt();
    if (shared + length > lineCapacity_) growLine(shared + length);
    char* to = line_.get() + shared;
    while (length > 0) {
      if (next_ == end_ && !fillAtLeast(1)) return corrupt();
      const std::size_t piece = std::min(length, end_ - next_);
      std::memcpy(to, block_.get() + next_, piece);
      to += piece;
      next_ += piece;
      length -= piece;
    }
    lineSize_ = static_cast<std::size_t>(to - line_.get());
    if (shared < KNOWN_BY_CURSOR) {
      if (shared < KEY_WIDTH) key_ = keyOf(line());
      for (std::size_t i = 0; i < TAIL_WORDS; ++i) tail_[i] = wordAt(line(), KEY_WIDTH + 8 * i);
    }
    return true;
  }

  std::string_view line() const { return std::string_view(line_.get(), lineSize_); }
  const Key& key() const { return key_; }
  // The words after the key; with it they cover the first KNOWN_BY_CURSOR bytes.
  static constexpr std::size_t TAIL_WORDS = 2;
  static constexpr std::size_t KNOWN_BY_CURSOR = KEY_WIDTH + 8 * TAIL_WORDS;
  const std::uint64_t* tail() const { return tail_; }
  const std::string& failure() const { return failure_; }

 private:
  // Makes `wanted` unread bytes available unless the file ends first; false if it does.
  bool fillAtLeast(std::size_t wanted) {
    if (end_ - next_ >= wanted) return true;
    std::memmove(block_.get(), block_.get() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
    while (end_ < wanted && failure_.empty() && !ended_) {
      platform::SystemError error;
      const long got = file_.read(block_.get() + end_, blockSize_ - end_, error);
      if (got < 0) failure_ = error.reason;
      if (got <= 0) ended_ = true;
      if (got > 0) end_ += static_cast<std::size_t>(got);
    }
    return end_ >= wanted;
  }

  void growLine(std::size_t size) {
    lineCapacity_ = std::max(size, 2 * lineCapacity_);
    std::unique_ptr<char[]> grown(new char[lineCapacity_]);
    if (lineSize_ > 0) std::memcpy(grown.get(), line_.get(), lineSize_);
    line_ = std::move(grown);
  }

  bool takeNumber(std::size_t& value) {
    if (next_ < end_ && static_cast<unsigned char>(block_[next_]) < 0x80) {
      value = static_cast<unsigned char>(block_[next_++]);
      return true;
    }
    value = 0;
    for (unsigned shift = 0; next_ < end_ && shift < 64; shift += 7) {
      const auto byte = static_cast<unsigned char>(block_[next_++]);
      value |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return true;
    }
    return false;
  }

  bool corrupt() {
    if (failure_.empty()) failure_ = "the run file is cut short";
    return false;
  }

  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  platform::InputFile file_;
  std::string failure_;
  std::unique_ptr<char[]> line_;  // the current line, as far as lineSize_
  std::size_t lineSize_ = 0;
  std::size_t lineCapacity_ = 0;
  Key key_{};
  std::uint64_t tail_[TAIL_WORDS] = {};
};

bool cursorBefore(const RunCursor& x, const RunCursor& y) {
  for (std::size_t i = 0; i < KEY_WORDS; ++i) {
    if (x.key().word[i] != y.key().word[i]) return x.key().word[i] < y.key().word[i];
  }
  for (std::size_t i = 0; i < RunCursor::TAIL_WORDS; ++i) {
    if (x.tail()[i] != y.tail()[i]) return x.tail()[i] < y.tail()[i];
  }
  return lessAfter(x.line(), y.line(), RunCursor::KNOWN_BY_CURSOR);
}

// Picks the least line of several cursors again and again: a tournament in which each inner
// node keeps the loser of the match played there, so that after the winner moves on only the
// matches on its way to the top are played again.
class Tournament {
 public:
  explicit Tournament(std::vector<RunCursor*> players) : players_(std::move(players)), losers_(players_.size()) {
    if (!players_.empty()) losers_[0] = playFrom(1);
  }

  // The cursor with the least line, or nullptr when every cursor has ended.
  RunCursor* winner() const { return players_.empty() ? nullptr : players_[losers_[0]]; }

  // The cursor with the least line but the winner's, or nullptr when there is none: the best
  // of the winners of the subtrees beside the winner's way up, which lost to it on that way.
  RunCursor* runnerUp() const {
    if (players_.empty()) return nullptr;
    std::size_t best = losers_[0];
    for (std::size_t node = (losers_[0] + players_.size()) / 2; node > 0; node /= 2) {
      if (best == losers_[0] || beats(losers_[node], best)) best = losers_[node];
    }
    return best == losers_[0] ? nullptr : players_[best];
  }

  // After the winner moved on: plays its matches again. An ended cursor is given as nullptr.
  void replay(bool winnerEnded) {
    std::size_t winner = losers_[0];
    if (winnerEnded) players_[winner] = nullptr;
    for (std::size_t node = (winner + players_.size()) / 2; node > 0; node /= 2) {
      if (beats(losers_[node], winner)) std::swap(losers_[node], winner);
    }
    losers_[0] = winner;
  }

 private:
  // Node n has the children 2n and 2n+1; nodes from size() on are the players themselves.
  std::size_t playFrom(std::size_t node) {
    if (node >= players_.size()) return node - players_.size();
    std::size_t left = playFrom(2 * node);
    std::size_t right = playFrom(2 * node + 1);
    if (beats(right, left)) std::swap(left, right);
    losers_[node] = right;
    return left;
  }

  // An ended cursor loses to any other.
  bool beats(std::size_t a, std::size_t b) const {
    const RunCursor* x = players_[a];
    const RunCursor* y = players_[b];
    if (x == nullptr || y == nullptr) return y == nullptr && x != nullptr;
    return cursorBefore(*x, *y);
  }

  std::vector<RunCursor*> players_;
  std::vector<std::size_t> losers_;  // [0] holds the winner
};

// Merges the run files `names` into `sink`; false when one of them failed, which is noted.
template <typename Sink>
bool mergeInto(const std::vector<std::string>& names, Sink& sink, std::size_t budget, FailureLog& failures) {
  const std::size_t blockSize = std::max(MIN_MERGE_BLOCK, budget / names.size());
  std::vector<std::unique_ptr<RunCursor>> cursors;
  std::vector<RunCursor*> players;
  for (const std::string& name : names) {
    cursors.push_back(std::make_unique<RunCursor>(blockSize));
    RunCursor* cursor = cursors.back().get();
    players.push_back(cursor->open(name) && cursor->advance() ? cursor : nullptr);
  }
  Tournament tournament(std::move(players));
  // Runs of sorted records hold long stretches that no other run interrupts (the days of one
  // node in one part of the logs): the winner goes on while its next line comes no later than
  // the best line of the other runs, at one comparison a line.
  while (RunCursor* cursor = tournament.winner()) {
    const RunCursor* runnerUp = tournament.runnerUp();
    bool ended;
    do {
      sink.put(cursor->line());
      ended = !cursor->advance();
    } while (!ended && (runnerUp == nullptr || !cursorBefore(*runnerUp, *cursor)));
    tournament.replay(ended);
  }

  bool ok = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!cursors[i]->failure().empty()) {
      failures.note("read", names[i], cursors[i]->failure());
      ok = false;
    }
  }
  return ok;
}

// Writes one sorted run with `write(sink)`; false when it failed, which is noted.
template <typename Write>
bool writeRun(const std::string& name, Write write, FailureLog& failures) {
  LineWriter run;
  run.openForWriting(name);
  {
    RunSink sink(run, /*linesStay=*/true);
    write(sink);
  }
  return closeWriter(run, name, failures);
}

// Reads the input into sorted runs. When it all fits one chunk it is written to `output`
// instead, and `runs` stays empty. False when a file failed, which is noted.
bool formRuns(std::string_view inputName, LineWriter& output, std::size_t memoryBudget, RunFiles& runFiles,
              std::vector<std::string>& runs, FailureLog& failures) {
  platform::InputFile input;
  if (auto failure = input.open(inputName)) {
    failures.note("read", inputName, failure->reason);
    return false;
  }
  Chunk chunk(memoryBudget);
  std::string longLine;
  for (;;) {
    platform::SystemError failure;
    Chunk::Fill state = chunk.fill(input, failure);
    if (state == Chunk::Fill::ReadFailed) {
      failures.note("read", inputName, failure.reason);
      return false;
    }
    if (state == Chunk::Fill::InputEnded && runs.empty()) {
      TextSink sink(output);
      chunk.sortInto(sink);
      return true;
    }
    if (!chunk.empty()) {
      runs.push_back(runFiles.next());
      if (!writeRun(runs.back(), [&chunk](RunSink& sink) { chunk.sortInto(sink); }, failures)) return false;
    } else if (state == Chunk::Fill::Full) {
      // The next line does not fit even an empty chunk: it is a run of its own.
      state = chunk.takeLongLine(input, failure, longLine);
      if (state == Chunk::Fill::ReadFailed) {
        failures.note("read", inputName, failure.reason);
        return false;
      }
      runs.push_back(runFiles.next());
      if (!writeRun(runs.back(), [&longLine](RunSink& sink) { sink.put(longLine); }, failures)) return false;
    }
    if (state == Chunk::Fill::InputEnded && chunk.empty()) return true;
  }
}

}  // namespace

void sortLines(std::string_view inputName, std::string_view outputName, std::size_t memoryBudget,
               FailureLog& failures) {
  LineWriter output;
  if (!output.openForWriting(outputName)) {
    failures.note("create", outputName, output.takeError());
    return;
  }
  RunFiles runFiles(failures);
  std::vector<std::string> runs;
  bool ok = formRuns(inputName, output, memoryBudget, runFiles, runs, failures);

  // Merge in rounds of at most MAX_MERGE_WIDTH runs until one merge can write the output.
  while (ok && runs.size() > MAX_MERGE_WIDTH) {
    std::vector<std::string> merged;
    for (std::size_t first = 0; ok && first < runs.size(); first += MAX_MERGE_WIDTH) {
      std::vector<std::string> group(runs.begin() + first,
                                     runs.begin() + std::min(runs.size(), first + MAX_MERGE_WIDTH));
      merged.push_back(runFiles.next());
      LineWriter run;
      run.openForWriting(merged.back());
      {
        RunSink sink(run, /*linesStay=*/false);
        ok = mergeInto(group, sink, memoryBudget, failures) && ok;
      }
      ok = closeWriter(run, merged.back(), failures) && ok;
      for (const std::string& name : group) failures.note("delete", name, platform::deleteFile(name));
    }
    runs = std::move(merged);
  }
  if (ok && !runs.empty()) {
    TextSink sink(output);
    mergeInto(runs, sink, memoryBudget, failures);
  }
  closeWriter(output, outputName, failures);
}

void runSortStep(FailureLog& failures) {
  sortLines(RAW_RECORDS_FILE, SORTED_RECORDS_FILE, DEFAULT_SORT_BUDGET, failures);
}

}  // namespace tallyrep
