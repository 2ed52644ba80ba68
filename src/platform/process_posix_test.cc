#include "platform/process.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace tallyrep::platform {
namespace {

TEST(ProcessPosix, ProcessorCountIsOfTheProcessorsTheRunMayUse) {
  // A thread pinned to one processor, as `taskset -c 0` pins a run, counts one, however many
  // the machine has.
  unsigned pinned = 0;
  bool pinnedOk = false;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    pinnedOk = sched_setaffinity(0, sizeof one, &one) == 0;
    pinned = processorCount();
  }).join();
  if (!pinnedOk) GTEST_SKIP() << "skipped: this thread may not be pinned to processor 0";
  EXPECT_EQ(pinned, 1u);
  EXPECT_GE(processorCount(), 1u);
}

}  // namespace
}  // namespace tallyrep::platform
