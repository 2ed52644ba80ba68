#include "common/batch_worker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tallyrep {
namespace {

// The batches are done in the order handed, the first ones on the worker's thread; a job that
// hands nothing before finish() is done on the caller's thread.
TEST(BatchWorker, DoesTheBatchesInOrderOnItsThreadAndASmallJobOnTheCallers) {
  for (const int batches : {0, 1, 50}) {
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    BatchWorker<std::vector<int>> worker([&](std::vector<int>& batch) {
      done.insert(done.end(), batch.begin(), batch.end());
      threads.push_back(std::this_thread::get_id());
    });
    std::vector<int> filling;
    std::vector<int> expected;
    for (int i = 0; i < 3 * batches + 2; ++i) {
      filling.push_back(i);
      expected.push_back(i);
      if (filling.size() == 3) {
        worker.hand(filling);
        EXPECT_TRUE(filling.empty());
      }
    }
    worker.finish(filling);
    EXPECT_EQ(done, expected) << batches;
    ASSERT_EQ(threads.size(), static_cast<std::size_t>(batches + 1));
    const bool onCaller = threads.front() == std::this_thread::get_id();
    EXPECT_EQ(onCaller, batches == 0) << batches;
  }
}

// What the work throws reaches the caller at its next call, at hand() or at finish(), and
// nothing handed after it is done.
TEST(BatchWorker, WhatTheWorkThrowsReachesTheCallerAndEndsTheWork) {
  for (const int throwingBatch : {0, 3, 9}) {
    std::vector<int> done;
    BatchWorker<std::vector<int>> worker([&](std::vector<int>& batch) {
      if (batch.front() == throwingBatch) throw std::runtime_error("full");
      done.push_back(batch.front());
    });
    std::vector<int> filling;
    EXPECT_THROW(
        {
          for (int handed = 0; handed < 9; ++handed) {
            filling.assign(1, handed);
            worker.hand(filling);
          }
          filling.assign(1, 9);
          worker.finish(filling);
        },
        std::runtime_error);
    std::vector<int> before;
    for (int i = 0; i < throwingBatch; ++i) before.push_back(i);
    EXPECT_EQ(done, before) << throwingBatch;
  }
}

}  // namespace
}  // namespace tallyrep
