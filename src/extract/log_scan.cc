// How the threads share the scan: the blocks of the logs pass through a ring of blocks in
// flight. A thread of its own reads them into it as fast as the fold frees places; the finding
// threads take them in turn and find their events; the thread that called the scan, one of
// those, folds them in log order, and finds events only when there is nothing to fold. So the
// reading never waits for a thread to take it over (handed from thread to thread, it stood still
// while the next woke up: half as long again on the mixed board), and the fold's state, the
// sink's table above all, stays in one processor's caches (folded by whichever thread was free,
// it took twice as long). One mutex guards the counts of blocks; the reader, the finders and the
// fold each wait on a condition of their own.
#include "extract/log_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "extract/log_blocks.h"
#include "extract/log_events.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace tallyrep {

namespace {

struct Log {
  std::string_view path;
  LogKind kind;
};
constexpr Log LOGS[] = {{SERVER_LOG_PATH, LogKind::Server}, {POLL_LOG_PATH, LogKind::Poll}};
constexpr std::size_t LOG_COUNT = std::size(LOGS);

/// One block of a log on its way through the scan. A log's blocks are followed by one more,
/// empty, that ends it.
struct InFlight {
  bool found = false;  // its events are found; it waits for the fold (under the scan's mutex)
  std::size_t log = 0;
  bool startsLog = false;
  bool endsLog = false;
  bool cutLongLine = false;    // its first line was longer than the longest a line may be
  std::uint64_t offset = 0;    // where it starts in its log
  LogBlock bytes;
  BlockEvents events;
};

class Scan {
 public:
  Scan(TransferSink& transfers, const ScanOptions& options)
      : maxLineLength_(options.maxLineLength),
        summing_(transfers.takesSums()),
        reader_(options.blockSize, options.maxLineLength),
        fold_(transfers),
        ring_(2 * std::max(options.threads, 1u) + 2) {}

  // Runs a round on this thread, the reader's, a finder's or the caller's; what it throws ends
  // the scan.
  void run(void (Scan::*round)()) {
    try {
      (this->*round)();
    } catch (...) {
      stop();
    }
  }
  void read();
  void find();
  void fold();
  // What the scan found, once the threads are done.
  ScanFindings findings();
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  InFlight& inFlight(std::uint64_t sequence) { return ring_[sequence % ring_.size()]; }
  bool readBlock(InFlight& block);
  bool findNext(std::unique_lock<std::mutex>& lock);
  void foldBlock(InFlight& block);
  void stop();

  const std::size_t maxLineLength_;
  const bool summing_;  // the sink takes sums

  // The reader's:
  std::size_t log_ = 0;        // the log being read, or LOG_COUNT after the last
  bool logOpen_ = false;
  std::size_t logsFound_ = 0;
  bool logHadBlock_ = false;
  LogBlockReader reader_;
  std::optional<platform::SystemError> readFailures_[LOG_COUNT];

  // The fold's, for the thread that called the scan:
  ScanFold fold_;
  std::uint64_t longLines_[LOG_COUNT] = {};  // lines cut, before any 0x1A
  std::uint64_t firstLongLine_[LOG_COUNT] = {};  // where the first starts

  std::vector<InFlight> ring_;
  // Under mutex_:
  std::mutex mutex_;
  std::condition_variable roomMade_, blockRead_, blockFound_;  // for the reader, the finders, the fold
  std::uint64_t blocksRead_ = 0, blocksTaken_ = 0, blocksFolded_ = 0;  // (taken by the finders)
  bool inputEnded_ = false;
  std::exception_ptr thrown_;  // what ended the scan
};

// Fills `block` with the next block of the logs; false when there is none.
bool Scan::readBlock(InFlight& block) {
  for (; log_ < LOG_COUNT; ++log_) {
    if (!logOpen_) {
      // A log that is missing is skipped; one that may be there but cannot be looked up or
      // opened reads as one without lines, and is a failure.
      platform::FilePresence presence = platform::lookUpFile(LOGS[log_].path);
      if (!presence.present && !presence.failure) continue;
      logOpen_ = true;
      ++logsFound_;
      logHadBlock_ = false;
      readFailures_[log_] = std::move(presence.failure);
      if (auto failure = reader_.open(LOGS[log_].path); failure && !readFailures_[log_]) readFailures_[log_] = failure;
    }
    block.log = log_;
    block.startsLog = !logHadBlock_;
    logHadBlock_ = true;
    if (reader_.next(block.bytes)) {
      block.endsLog = false;
      block.cutLongLine = reader_.cutLongLine();
      block.offset = reader_.blockOffset();
      return true;
    }
    block.cutLongLine = false;
    if (auto failure = reader_.close(); failure && !readFailures_[log_]) readFailures_[log_] = std::move(failure);
    logOpen_ = false;
    block.bytes.clear();
    block.endsLog = true;
    ++log_;
    return true;
  }
  return false;
}

void Scan::foldBlock(InFlight& block) {
  if (block.startsLog) fold_.startLog(LOGS[block.log].kind);
  if (block.cutLongLine && !fold_.logEnded() && longLines_[block.log]++ == 0) firstLongLine_[block.log] = block.offset;
  fold_.fold(block.events);
  if (block.endsLog) fold_.endLog();
}

ScanFindings Scan::findings() {
  ScanFindings found = fold_.findings();
  found.logsFound = logsFound_;
  for (std::size_t log = 0; log < LOG_COUNT; ++log) {
    if (longLines_[log] != 0) {
      std::uint64_t line = 0;
      if (auto failure = lineNumberAt(LOGS[log].path, firstLongLine_[log], line); failure && !readFailures_[log]) {
        readFailures_[log] = std::move(failure);
      }
      found.warnings.push_back(longLineWarning(LOGS[log].path, line, longLines_[log], maxLineLength_));
    }
    if (readFailures_[log]) found.failures.push_back({"read", std::string(LOGS[log].path), *readFailures_[log]});
  }
  if (logsFound_ == 0) found.warnings.push_back(noLogsWarning());
  return found;
}

void Scan::read() {
  for (std::uint64_t read = 0;; ++read) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      roomMade_.wait(lock, [&] { return thrown_ || read < blocksFolded_ + ring_.size(); });
      if (thrown_) return;
    }
    const bool more = readBlock(inFlight(read));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      blocksRead_ += more;
      inputEnded_ = !more;
    }
    more ? blockRead_.notify_one() : blockRead_.notify_all();
    blockFound_.notify_one();  // (the fold may find it, or end)
    if (!more) return;
  }
}

void Scan::find() {
  std::unique_lock<std::mutex> lock(mutex_);
  do {
    blockRead_.wait(lock, [&] { return thrown_ || inputEnded_ || blocksTaken_ < blocksRead_; });
  } while (findNext(lock));
}

void Scan::fold() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!thrown_ && !(inputEnded_ && blocksFolded_ == blocksRead_)) {
    InFlight& next = inFlight(blocksFolded_);
    if (next.found) {
      lock.unlock();
      foldBlock(next);
      lock.lock();
      next.found = false;
      ++blocksFolded_;
      roomMade_.notify_one();
    } else if (!findNext(lock)) {
      blockFound_.wait(lock);
    }
  }
}

// Takes the next block read, if any, and finds its events (`lock` held before and after).
bool Scan::findNext(std::unique_lock<std::mutex>& lock) {
  if (thrown_ || blocksTaken_ == blocksRead_) return false;
  InFlight& block = inFlight(blocksTaken_++);
  lock.unlock();
  findBlockEvents(block.bytes.bytes(), LOGS[block.log].kind, block.events, summing_);
  lock.lock();
  block.found = true;
  blockFound_.notify_one();
  return true;
}

// Ends the scan with the exception being handled: every thread stops at its next step.
void Scan::stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!thrown_) thrown_ = std::current_exception();
  roomMade_.notify_all();
  blockRead_.notify_all();
  blockFound_.notify_all();
}

}  // namespace

std::string longLineWarning(std::string_view log, std::uint64_t firstLine, std::uint64_t count,
                            std::size_t maxLineLength) {
  const std::string limit = maxLineLength % (1024 * 1024) == 0 ? std::to_string(maxLineLength / (1024 * 1024)) + " MiB"
                                                               : std::to_string(maxLineLength) + " bytes";
  return platform::nativePath(log) + ": line " + std::to_string(firstLine) + " is longer than " + limit + "; its first " + limit + " were read (" +
         std::to_string(count) + (count == 1 ? " such line)" : " such lines)");
}

std::string noLogsWarning() {
  const auto name = [](std::string_view path) { return path.substr(LOG_DIRECTORY.size() + 1); };
  return "no logs in " + platform::absolutePath(LOG_DIRECTORY) + " (" + std::string(name(SERVER_LOG_PATH)) + ", " +
         std::string(name(POLL_LOG_PATH)) + "); the report is empty";
}

unsigned defaultScanThreads() { return std::min(platform::processorCount(), MAX_SCAN_THREADS); }

ScanFindings scanLogs(TransferSink& transfers, const ScanOptions& options) {
  Scan scan(transfers, options);
  {
    std::vector<std::jthread> helpers;
    helpers.emplace_back([&scan] { scan.run(&Scan::read); });
    for (unsigned i = 1; i < options.threads; ++i) helpers.emplace_back([&scan] { scan.run(&Scan::find); });
    scan.run(&Scan::fold);
  }
  scan.rethrow();
  return scan.findings();
}

}  // namespace tallyrep
