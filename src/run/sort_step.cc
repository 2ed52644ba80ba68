// How the sort works: lines are read into a chunk of memory until the budget is spent, ordered
// there and written out as a sorted run file (sorted_runs.h); the files are merged into the
// output. Input that fits one chunk goes straight to the output. A line larger than the whole
// budget is a chunk, and a file, of its own.
#include "run/sort_step.h"

#include <algorithm>
#include <string>
#include <vector>

#include "run/line_reader.h"
#include "run/line_writer.h"
#include "run/run_files.h"
#include "run/sorted_runs.h"

namespace tallyrep {

namespace {

// Lines held in memory, in one text.
class Chunk {
 public:
  explicit Chunk(std::size_t budget) : budget_(budget) {}

  bool empty() const { return lines_.empty(); }
  // Whether `line` still fits the budget; an empty chunk takes any line.
  bool fits(std::string_view line) const {
    return empty() || used() + line.size() + sizeof(Line) <= budget_;
  }
  void add(std::string_view line) {
    lines_.push_back(Line{text_.size(), line.size()});
    text_.append(line);
  }
  // Calls put(line) for every line in byte order and empties the chunk.
  template <typename Put>
  void takeSorted(Put put) {
    std::vector<std::string_view> views;
    views.reserve(lines_.size());
    for (const Line& line : lines_) views.emplace_back(text_.data() + line.at, line.size);
    std::sort(views.begin(), views.end());  // char_traits<char> compares bytes unsigned
    for (std::string_view line : views) put(line);
    lines_.clear();
    text_.clear();
  }

 private:
  struct Line {
    std::size_t at;
    std::size_t size;
  };
  std::size_t used() const { return text_.size() + lines_.size() * sizeof(Line); }

  std::size_t budget_;
  std::string text_;
  std::vector<Line> lines_;
};

// Writes the merged lines into the sorted file, each ended by CR LF.
class LineConsumer final : public SortedRunConsumer {
 public:
  explicit LineConsumer(LineWriter& out) : out_(out) {}
  void put(std::string_view text, const char* /*payload*/) override { out_.writeLine(text); }

 private:
  LineWriter& out_;
};

// Writes the chunk as a new sorted run file, named in `files`.
platform::FileOutcome writeChunk(Chunk& chunk, SortedRunNames& names, std::vector<std::string>& files) {
  files.push_back(names.next());
  SortedRunWriter file(0);
  if (auto failure = file.open(files.back())) return failure;
  chunk.takeSorted([&file](std::string_view line) { file.put(line); });
  return file.close();
}

// The sorted lines of `input`, open on `inputName`, into `output`, open too.
platform::FileOutcome sortOpenFiles(LineReader& input, std::string_view inputName, LineWriter& output,
                                    std::size_t memoryBudget, SortedRunNames& names, std::size_t mergeWidth) {
  std::vector<std::string> files;
  Chunk chunk(memoryBudget);
  while (!input.atEnd()) {
    const std::string_view line = input.readLine();
    if (!chunk.fits(line)) {
      if (auto failure = writeChunk(chunk, names, files)) return failure;
    }
    chunk.add(line);
  }
  if (auto failure = input.close()) return platform::FileFailure{"read", std::string(inputName), *failure};
  if (files.empty()) {
    chunk.takeSorted([&output](std::string_view line) { output.writeLine(line); });
    return std::nullopt;
  }
  if (auto failure = writeChunk(chunk, names, files)) return failure;
  LineConsumer lines(output);
  return mergeSortedRuns(files, names, 0, memoryBudget, lines, mergeWidth);
}

}  // namespace

platform::FileOutcome sortLines(std::string_view inputName, std::string_view outputName, std::size_t memoryBudget,
                                SortedRunNames& sortedRunNames, std::size_t mergeWidth) {
  LineWriter output;
  if (auto failure = output.openForWriting(outputName)) {
    return platform::FileFailure{"create", std::string(outputName), *failure};
  }
  LineReader input;
  platform::FileOutcome failure;
  if (auto unopened = input.openForReading(inputName)) {
    failure = platform::FileFailure{"read", std::string(inputName), *unopened};
  } else {
    failure = sortOpenFiles(input, inputName, output, memoryBudget, sortedRunNames, mergeWidth);
    if (input.isOpen()) (void)input.close();  // (a failure that ended the sort early is the one to tell)
  }
  if (auto unwritten = output.close(); unwritten && !failure) {
    failure = platform::FileFailure{"write", std::string(outputName), *unwritten};
  }
  return failure;
}

platform::FileOutcome runSortStep(SortedRunNames& sortedRunNames, std::size_t memoryBudget, std::size_t mergeWidth) {
  return sortLines(RAW_RECORDS_FILE, SORTED_RECORDS_FILE, memoryBudget, sortedRunNames, mergeWidth);
}

}  // namespace tallyrep
