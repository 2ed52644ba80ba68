#include "run/log_stretches.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "run/line_reader.h"
#include "run/run_files.h"

namespace tallyrep {

namespace {

// One log of the board, opened once for all its stretches.
struct Log {
  Log(std::string_view path, LogKind kind) : path(path), kind(kind) {}
  std::string_view path;
  LogKind kind;
  bool exists = false;  // or could not be looked up, which is its failure
  platform::InputFile file;
  std::optional<platform::SystemError> failure;  // the first, of the look-up, the open or a stretch
};

struct Stretch {
  Log* log;
  std::uint64_t from;
  std::uint64_t to;
  ScanState state;
  PassFindings found;
  std::optional<platform::SystemError> failure;
  bool endMark = false;
};

// How far past the middle of a log a line end is looked for.
constexpr std::size_t PROBE_SIZE = 64 * 1024;

// The offset of the first line after the middle of the file, or 0 when none starts near it.
// A CR followed by an LF is one line end, so the cut is never between them.
std::uint64_t lineStartAfterMiddle(const platform::InputFile& file) {
  const std::uint64_t middle = file.size() / 2;
  std::string probe(PROBE_SIZE, '\0');
  platform::SystemError failure;
  const long got = file.readAt(middle, probe.data(), probe.size(), failure);
  if (got <= 0) return 0;  // a failure is met again, and reported, by the stretch that reads there
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(got); ++i) {
    if (probe[i] == '\n') return middle + i + 1;
    if (probe[i] == '\r') return middle + i + (probe[i + 1] == '\n' ? 2 : 1);
  }
  return 0;
}

void noteFailure(std::optional<platform::SystemError>& first, std::optional<platform::SystemError> failure) {
  if (!first && failure) first = std::move(failure);
}

}  // namespace

StretchScan scanLogsInStretches(NodeTable& first, NodeTable& second, NodeTable& joined, std::uint64_t splitSize,
                                FailureLog& failures) {
  Log logs[2] = {{SERVER_LOG_PATH, LogKind::Server}, {POLL_LOG_PATH, LogKind::Poll}};
  std::vector<Stretch> stretches;
  for (Log& log : logs) {
    platform::FilePresence presence = platform::lookUpFile(log.path);
    log.exists = presence.present || presence.failure.has_value();
    if (!log.exists) continue;
    if (auto failure = presence.failure ? std::move(presence.failure) : log.file.open(log.path)) {
      log.failure = std::move(failure);
      continue;
    }
    const std::uint64_t size = log.file.size();
    const std::uint64_t cut = size >= std::max<std::uint64_t>(splitSize, 2) ? lineStartAfterMiddle(log.file) : 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts{{0, size}};
    if (cut != 0) parts = {{0, cut}, {cut, size}};
    for (auto [from, to] : parts) {
      Stretch& stretch = stretches.emplace_back(Stretch{&log, from, to, {}, {}, {}, false});
      // Only the server log's first stretch starts from what the run starts with. Every
      // other one holds its transfers back until its first session line, and gives up there
      // if that line names no month: so one that gives up has handed nothing to its sink.
      const bool startsRun = from == 0 && log.kind == LogKind::Server;
      stretch.state.keyKnown = startsRun;
      stretch.state.monthFieldKnown = startsRun;
    }
  }

  // Two workers take the stretches in order, each scanning into its own sink.
  std::atomic<std::size_t> nextStretch = 0;
  std::exception_ptr workerFailure;
  auto work = [&](NodeTable& sink) {
    LineReader reader;
    for (std::size_t i; (i = nextStretch++) < stretches.size();) {
      Stretch& stretch = stretches[i];
      reader.openRange(stretch.log->file, stretch.from, stretch.to);
      scanStretch(reader, stretch.log->kind, sink, stretch.state, stretch.found);
      stretch.endMark = reader.stoppedAtEndMark();
      stretch.failure = reader.takeError();
      reader.close();
      if (!sink.accepting()) break;
    }
    sink.sortEntries();
  };
  {
    std::jthread worker([&] {
      try {
        work(second);
      } catch (...) {
        workerFailure = std::current_exception();
      }
    });
    work(first);
  }
  if (workerFailure) std::rethrow_exception(workerFailure);

  // The join, in log order.
  StretchScan result;
  ScanState run;
  PassFindings& found = result.found;
  for (Log& log : logs) {
    if (!log.exists) continue;
    // Sessions of the server log say nothing about the poller's calls.
    if (log.kind == LogKind::Poll) run.currentKey.clear();
    std::string logLastStamp;
    bool endMarkMet = false;
    for (Stretch& stretch : stretches) {
      if (stretch.log != &log) continue;
      if (endMarkMet) result.tablesSpoiled = true;
      if (stretch.state.gaveUp) {
        // Scanned again, in sequence, from the state the lines before it left.
        LineReader reader;
        reader.openRange(log.file, stretch.from, stretch.to);
        ScanState state;
        state.currentKey = run.currentKey;
        state.monthField = run.monthField;
        PassFindings again = found;
        scanStretch(reader, log.kind, joined, state, again);
        stretch.state = state;
        stretch.endMark = reader.stoppedAtEndMark();
        stretch.failure = reader.takeError();
        found.totals = again.totals;
        found.firstStamp = again.firstStamp;
        run.currentKey = state.currentKey;
        run.monthField = state.monthField;
        stretch.found.lastStamp = again.lastStamp;
      } else if (!joinStretch(run, found, stretch.state, stretch.found, joined)) {
        LineReader reader;
        reader.openRange(log.file, stretch.from, stretch.to);
        addStretchBytes(reader, found.totals.totalBytes);
        noteFailure(stretch.failure, reader.takeError());
      }
      if (stretch.state.readAnyLine) logLastStamp = stretch.found.lastStamp;
      noteFailure(log.failure, stretch.failure);
      endMarkMet = endMarkMet || stretch.endMark;
    }
    // The server log always has the last word on the end of the period, even a blank one.
    if (log.kind == LogKind::Server || found.lastStamp.empty()) found.lastStamp = logLastStamp;
    failures.note("read", log.path, log.failure);
  }
  return result;
}

}  // namespace tallyrep
