#include "run/sort_step.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "run/line_reader.h"
#include "run/line_writer.h"
#include "run/run_files.h"

namespace tallyrep {

namespace {

// How many runs one merge reads at once; more runs are merged in several rounds.
constexpr std::size_t MAX_MERGE_WIDTH = 64;
constexpr std::size_t MIN_MERGE_BLOCK = 4096;

// Lines held in one buffer, sorted as views into it. Each view carries the line's first eight
// bytes as a number whose order is their byte order, so that most comparisons never touch the
// buffer.
class Chunk {
 public:
  explicit Chunk(std::size_t budget) {
    text_.reserve(budget);
    slices_.reserve(budget / (sizeof(Slice) + TYPICAL_LINE));
  }

  std::size_t bytes() const { return text_.size() + slices_.size() * sizeof(Slice); }
  static std::size_t bytesFor(std::string_view line) { return line.size() + sizeof(Slice); }
  bool empty() const { return slices_.empty(); }

  void add(std::string_view line) {
    slices_.push_back(Slice{prefixOf(line), text_.size(), line.size()});
    text_.append(line);
  }

  void sortAndWrite(LineWriter& out) {
    std::sort(slices_.begin(), slices_.end(), [this](const Slice& a, const Slice& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return view(a) < view(b);
    });
    for (const Slice& slice : slices_) out.writeLine(view(slice));
    text_.clear();
    slices_.clear();
  }

 private:
  static constexpr std::size_t TYPICAL_LINE = 40;

  struct Slice {
    std::uint64_t prefix;
    std::size_t offset;
    std::size_t length;
  };

  // The first eight bytes, most significant first, zeros after a shorter line. Equal prefixes
  // leave the order to the whole lines.
  static std::uint64_t prefixOf(std::string_view line) {
    std::uint64_t prefix = 0;
    const std::size_t n = std::min<std::size_t>(line.size(), 8);
    for (std::size_t i = 0; i < 8; ++i) {
      prefix = (prefix << 8) | (i < n ? static_cast<unsigned char>(line[i]) : 0u);
    }
    return prefix;
  }

  std::string_view view(const Slice& s) const { return std::string_view(text_).substr(s.offset, s.length); }

  std::string text_;
  std::vector<Slice> slices_;
};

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

// Merges the sorted files `names` into `out`.
bool mergeInto(const std::vector<std::string>& names, LineWriter& out, std::size_t budget, FailureLog& failures) {
  const std::size_t blockSize = std::max(MIN_MERGE_BLOCK, budget / (names.size() + 1));
  std::vector<std::unique_ptr<LineReader>> readers;
  struct Head {
    std::string_view line;
    std::size_t reader;
  };
  auto later = [](const Head& a, const Head& b) { return b.line < a.line; };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);

  bool ok = true;
  for (const std::string& name : names) {
    readers.push_back(std::make_unique<LineReader>(blockSize));
    LineReader& reader = *readers.back();
    reader.openForReading(name);
    if (!reader.atEnd()) heads.push(Head{reader.readLine(), readers.size() - 1});
  }
  // A popped line is written before its reader moves on, so every view in the queue stays valid.
  while (!heads.empty()) {
    Head head = heads.top();
    heads.pop();
    out.writeLine(head.line);
    LineReader& reader = *readers[head.reader];
    if (!reader.atEnd()) heads.push(Head{reader.readLine(), head.reader});
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    readers[i]->close();
    if (auto failure = readers[i]->takeError()) {
      failures.note("read", names[i], failure->reason);
      ok = false;
    }
  }
  return ok;
}

bool closeWriter(LineWriter& out, std::string_view name, FailureLog& failures) {
  out.close();
  if (auto failure = out.takeError()) {
    failures.note("write", name, failure->reason);
    return false;
  }
  return true;
}

}  // namespace

void sortLines(std::string_view inputName, std::string_view outputName, std::size_t memoryBudget,
               FailureLog& failures) {
  LineWriter output;
  if (!output.openForWriting(outputName)) {
    failures.note("create", outputName, output.takeError());
    return;
  }
  LineReader input;
  input.openForReading(inputName);

  RunFiles runFiles(failures);
  std::vector<std::string> runs;
  bool ok = true;
  {
    Chunk chunk(memoryBudget);
    while (!input.atEnd()) {
      std::string_view line = input.readLine();
      if (!chunk.empty() && chunk.bytes() + Chunk::bytesFor(line) > memoryBudget) {
        runs.push_back(runFiles.next());
        LineWriter run;
        run.openForWriting(runs.back());
        chunk.sortAndWrite(run);
        ok = closeWriter(run, runs.back(), failures) && ok;
      }
      chunk.add(line);
    }
    input.close();
    if (auto failure = input.takeError()) {
      failures.note("read", inputName, failure->reason);
      ok = false;
    }
    if (runs.empty()) {
      chunk.sortAndWrite(output);
    } else if (!chunk.empty()) {
      runs.push_back(runFiles.next());
      LineWriter run;
      run.openForWriting(runs.back());
      chunk.sortAndWrite(run);
      ok = closeWriter(run, runs.back(), failures) && ok;
    }
  }

  // Merge in rounds of at most MAX_MERGE_WIDTH runs until one merge can write the output.
  while (ok && runs.size() > MAX_MERGE_WIDTH) {
    std::vector<std::string> merged;
    for (std::size_t first = 0; first < runs.size(); first += MAX_MERGE_WIDTH) {
      std::vector<std::string> group(runs.begin() + first,
                                     runs.begin() + std::min(runs.size(), first + MAX_MERGE_WIDTH));
      merged.push_back(runFiles.next());
      LineWriter run;
      run.openForWriting(merged.back());
      ok = mergeInto(group, run, memoryBudget, failures) && ok;
      ok = closeWriter(run, merged.back(), failures) && ok;
      for (const std::string& name : group) failures.note("delete", name, platform::deleteFile(name));
    }
    runs = std::move(merged);
  }
  if (ok && !runs.empty()) mergeInto(runs, output, memoryBudget, failures);
  closeWriter(output, outputName, failures);
}

void runSortStep(FailureLog& failures) {
  sortLines(RAW_RECORDS_FILE, SORTED_RECORDS_FILE, DEFAULT_SORT_BUDGET, failures);
}

}  // namespace tallyrep
