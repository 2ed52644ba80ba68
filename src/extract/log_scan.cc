// How the threads share the scan. The blocks of the logs pass through a ring of blocks in
// flight, each in turn:
//   - a thread of its own reads the logs front to back into the ring, as fast as the fold frees
//     places in it;
//   - the finding threads take the blocks read, one after the other, and find their events, many
//     blocks at once;
//   - the thread that called the scan, one of the finding threads, folds the blocks whose events
//     are found, in log order, and finds events only when there is nothing to fold.
// The reader never waits for a thread to take over the reading from it: handed from thread to
// thread, the reading stood still while the next one woke up, and the scan took half as long
// again on the mixed board at six threads. The fold stays on one thread, so that its state, the
// sink's table above all, stays in that processor's caches: folded by whichever thread was free,
// it took twice as long. The memory is that of the ring. Each hand-over has a mutex and a
// condition of its own (the reader waits for room, the finders for a block read, the fold for a
// block found), so that a thread is woken only for what it waits for.
#include "extract/log_scan.h"

#include <algorithm>
#include <atomic>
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
  std::atomic<bool> found = false;  // its events are found; it waits for the fold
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
        finders_(std::max(options.threads, 1u)),
        summing_(transfers.takesSums()),
        reader_(options.blockSize, options.maxLineLength),
        fold_(transfers),
        ring_(2 * finders_ + 2) {}

  // The rounds of the reader, of the other finding threads, and of the thread that called the
  // scan.
  void readBlocks();
  void findBlocks();
  void foldBlocks();
  unsigned finders() const { return finders_; }
  // What the scan found, once the threads are done.
  ScanFindings findings();
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  InFlight& inFlight(std::uint64_t sequence) { return ring_[sequence % ring_.size()]; }
  bool readBlock(InFlight& block);
  bool findNext(bool wait);
  void foldBlock(InFlight& block);
  bool foldCanGoOn();
  void wakeFold();
  void stop(std::exception_ptr thrown);

  const std::size_t maxLineLength_;
  const unsigned finders_;
  const bool summing_;  // the sink takes sums
  std::atomic<bool> stopped_ = false;  // an exception ended the scan
  std::mutex thrownMutex_;
  std::exception_ptr thrown_;

  // The reader's:
  std::size_t log_ = 0;        // the log being read, or LOG_COUNT after the last
  bool logOpen_ = false;
  std::size_t logsFound_ = 0;
  bool logHadBlock_ = false;
  LogBlockReader reader_;
  std::optional<platform::SystemError> readFailures_[LOG_COUNT];

  // The fold's, for the thread that called the scan:
  std::uint64_t nextFold_ = 0;  // the sequence number of the next block to fold
  ScanFold fold_;
  std::uint64_t longLines_[LOG_COUNT] = {};  // lines cut, before any 0x1A
  std::uint64_t firstLongLine_[LOG_COUNT] = {};  // where the first starts

  std::vector<InFlight> ring_;
  // The reader waits here for room in the ring: for the fold to free a place.
  std::mutex roomMutex_;
  std::condition_variable roomMade_;
  std::uint64_t blocksFolded_ = 0;
  // The finding threads wait here for a block read that none has taken.
  std::mutex readMutex_;
  std::condition_variable blockRead_;
  std::uint64_t blocksRead_ = 0;
  std::uint64_t blocksTaken_ = 0;
  bool inputEnded_ = false;
  // The fold waits here for a block found, a block read while it has nothing to fold, or the end.
  std::mutex foldMutex_;
  std::condition_variable foldWork_;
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

void Scan::readBlocks() {
  try {
    for (std::uint64_t read = 0;; ++read) {
      {
        std::unique_lock<std::mutex> lock(roomMutex_);
        roomMade_.wait(lock, [&] { return stopped_ || read < blocksFolded_ + ring_.size(); });
      }
      if (stopped_) return;
      const bool more = readBlock(inFlight(read));
      {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (more) {
          blocksRead_ = read + 1;
        } else {
          inputEnded_ = true;
        }
      }
      if (more) {
        blockRead_.notify_one();
      } else {
        blockRead_.notify_all();
      }
      wakeFold();
      if (!more) return;
    }
  } catch (...) {
    stop(std::current_exception());
  }
}

void Scan::findBlocks() {
  try {
    while (findNext(/*wait=*/true)) {
    }
  } catch (...) {
    stop(std::current_exception());
  }
}

void Scan::foldBlocks() {
  try {
    while (!stopped_) {
      InFlight& next = inFlight(nextFold_);
      if (next.found) {
        foldBlock(next);
        next.found = false;
        ++nextFold_;
        {
          std::lock_guard<std::mutex> lock(roomMutex_);
          blocksFolded_ = nextFold_;
        }
        roomMade_.notify_one();
      } else if (!findNext(/*wait=*/false)) {
        std::unique_lock<std::mutex> lock(foldMutex_);
        foldWork_.wait(lock, [&] { return foldCanGoOn(); });
        std::lock_guard<std::mutex> reading(readMutex_);
        if (inputEnded_ && nextFold_ == blocksRead_) return;
      }
    }
  } catch (...) {
    stop(std::current_exception());
  }
}

// Whether the fold has something to do: a block to fold or to find, or the end.
bool Scan::foldCanGoOn() {
  if (stopped_ || inFlight(nextFold_).found) return true;
  std::lock_guard<std::mutex> lock(readMutex_);
  return blocksTaken_ < blocksRead_ || (inputEnded_ && nextFold_ == blocksRead_);
}

// Takes the next block read and finds its events; false at the end of the input or after a
// stop, and, unless told to wait, when no block is there to take.
bool Scan::findNext(bool wait) {
  std::uint64_t sequence;
  {
    std::unique_lock<std::mutex> lock(readMutex_);
    if (wait) blockRead_.wait(lock, [&] { return stopped_ || inputEnded_ || blocksTaken_ < blocksRead_; });
    if (stopped_ || blocksTaken_ == blocksRead_) return false;
    sequence = blocksTaken_++;
  }
  InFlight& block = inFlight(sequence);
  findBlockEvents(block.bytes.bytes(), LOGS[block.log].kind, block.events, summing_);
  block.found = true;
  wakeFold();
  return true;
}

// Tells the fold that what it waits for may have come. (The mutex, taken for nothing, orders
// this after the change the fold is to see, should it be about to wait.)
void Scan::wakeFold() {
  { std::lock_guard<std::mutex> lock(foldMutex_); }
  foldWork_.notify_one();
}

// Ends the scan with an exception: every thread stops at its next step.
void Scan::stop(std::exception_ptr thrown) {
  {
    std::lock_guard<std::mutex> lock(thrownMutex_);
    if (!thrown_) thrown_ = std::move(thrown);
  }
  stopped_ = true;
  for (std::mutex* mutex : {&roomMutex_, &readMutex_, &foldMutex_}) std::lock_guard<std::mutex> lock(*mutex);
  roomMade_.notify_all();
  blockRead_.notify_all();
  foldWork_.notify_all();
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
    helpers.emplace_back([&scan] { scan.readBlocks(); });
    for (unsigned i = 1; i < scan.finders(); ++i) helpers.emplace_back([&scan] { scan.findBlocks(); });
    scan.foldBlocks();
  }
  scan.rethrow();
  return scan.findings();
}

}  // namespace tallyrep
