// How the threads share the scan. The blocks of the logs pass through a ring of blocks in
// flight, each in turn, and each thread does whichever job is free, in this order:
//   - fold the next block in log order, once its events are found (one thread at a time);
//   - read the next block into the next free place in the ring (one thread at a time, since a
//     log is read front to back), then find its events (any number of threads at once).
// So every thread is busy as long as there are blocks, the fold never waits for a block it
// could take, and the memory is that of the ring. A mutex guards the ring and the two jobs
// that only one thread may do; the reader's and the fold's own state belong to whichever thread
// holds that job.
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
  enum class State { Free, Finding, Ready };
  State state = State::Free;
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
        reader_(options.blockSize, options.maxLineLength),
        fold_(transfers),
        ring_(2 * options.threads + 2) {}

  void work();
  // What the scan found, once the threads are done.
  ScanFindings findings();
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  InFlight& inFlight(std::uint64_t sequence) { return ring_[sequence % ring_.size()]; }
  bool readBlock(InFlight& block);
  void foldBlock(InFlight& block);

  // Under mutex_:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t nextRead_ = 0;  // the sequence number of the next block to read
  std::uint64_t nextFold_ = 0;  // and of the next to fold
  bool reading_ = false;
  bool folding_ = false;
  bool inputEnded_ = false;
  bool logStopped_[LOG_COUNT] = {};  // the fold needs nothing more of the log
  std::exception_ptr thrown_;

  const std::size_t maxLineLength_;

  // The reader's, for the thread that reads:
  std::size_t log_ = 0;        // the log being read, or LOG_COUNT after the last
  bool logOpen_ = false;
  std::size_t logsFound_ = 0;
  bool logHadBlock_ = false;
  LogBlockReader reader_;
  std::optional<platform::SystemError> readFailures_[LOG_COUNT];

  // The fold's, for the thread that folds:
  ScanFold fold_;
  std::uint64_t longLines_[LOG_COUNT] = {};  // lines cut, before any 0x1A
  std::uint64_t firstLongLine_[LOG_COUNT] = {};  // where the first starts

  std::vector<InFlight> ring_;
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
    bool stop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop = logStopped_[log_];
    }
    if (!stop && reader_.next(block.bytes)) {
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
  const bool ended = fold_.logEnded();
  if (block.cutLongLine && !ended && longLines_[block.log]++ == 0) firstLongLine_[block.log] = block.offset;
  fold_.fold(block.events);
  if (block.endsLog) fold_.endLog();
  if (!ended && fold_.logEnded()) {
    std::lock_guard<std::mutex> lock(mutex_);
    logStopped_[block.log] = true;  // a 0x1A: the rest of the log counts for nothing
  }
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

void Scan::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    while (!thrown_) {
      if (!folding_ && nextFold_ < nextRead_ && inFlight(nextFold_).state == InFlight::State::Ready) {
        folding_ = true;
        InFlight& next = inFlight(nextFold_);
        lock.unlock();
        foldBlock(next);
        lock.lock();
        next.state = InFlight::State::Free;
        ++nextFold_;
        folding_ = false;
        changed_.notify_all();
        continue;
      }
      if (!reading_ && !inputEnded_ && nextRead_ < nextFold_ + ring_.size()) {
        reading_ = true;
        InFlight& next = inFlight(nextRead_);
        lock.unlock();
        const bool read = readBlock(next);
        lock.lock();
        reading_ = false;
        if (!read) {
          inputEnded_ = true;
          changed_.notify_all();
          continue;
        }
        ++nextRead_;
        next.state = InFlight::State::Finding;
        changed_.notify_all();
        lock.unlock();
        findBlockEvents(next.bytes.bytes(), LOGS[next.log].kind, next.events);
        lock.lock();
        next.state = InFlight::State::Ready;
        changed_.notify_all();
        continue;
      }
      if (inputEnded_ && nextFold_ == nextRead_) break;
      changed_.wait(lock);
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    if (!thrown_) thrown_ = std::current_exception();
    changed_.notify_all();
  }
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

ScanFindings scanLogs(TransferSink& transfers, const ScanOptions& options) {
  Scan scan(transfers, options);
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < options.threads; ++i) helpers.emplace_back([&scan] { scan.work(); });
    scan.work();
  }
  scan.rethrow();
  return scan.findings();
}

}  // namespace tallyrep
