// A batch worker: the second stage of a pipeline of two threads. The caller fills a batch and
// hands it over; a thread of the worker's own does it while the caller fills the next. At most
// one batch waits: a caller faster than the work waits for it, so memory stays two batches.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tallyrep {

/// Does the batches handed to it, in the order handed, one at a time, on a thread started with
/// the first. A `Batch` has clear(); what the work throws reaches the caller at its next hand()
/// or at finish(), and the batches handed after it are not done.
template <class Batch>
class BatchWorker {
 public:
  explicit BatchWorker(std::function<void(Batch&)> work) : work_(std::move(work)) {}
  BatchWorker(const BatchWorker&) = delete;
  BatchWorker& operator=(const BatchWorker&) = delete;
  ~BatchWorker() { stop(); }

  // Hands `filled` over once the worker has taken the batch before, and gives `filled` back
  // as an empty batch (with the memory of one done).
  void hand(Batch& filled) {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !holding_; });
    if (thrown_) std::rethrow_exception(thrown_);
    std::swap(handed_, filled);  // (the thread empties each batch it has done)
    holding_ = true;
    changed_.notify_all();
  }

  // Does `last` and waits until every batch is done. With none handed before (a small job),
  // it is done on the caller's thread and no thread is started.
  void finish(Batch& last) {
    if (!thread_.joinable()) {
      work_(last);
      last.clear();
      return;
    }
    hand(last);
    stop();
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  // The worker's round: each batch handed, until stop() and nothing is left.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while ((changed_.wait(lock, [&] { return holding_ || ending_; }), holding_)) {
      lock.unlock();
      std::exception_ptr thrown;
      try {
        work_(handed_);
      } catch (...) {
        thrown = std::current_exception();
      }
      handed_.clear();
      lock.lock();
      if (!thrown_) thrown_ = thrown;
      holding_ = false;
      changed_.notify_all();
    }
  }

  // Lets the thread do what it holds and end.
  void stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  std::function<void(Batch&)> work_;
  // Under mutex_, but `handed_` is the thread's while `holding_`:
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch handed_;
  bool holding_ = false;
  bool ending_ = false;
  std::exception_ptr thrown_;
  std::thread thread_;
};

}  // namespace tallyrep
