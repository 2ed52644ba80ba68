// Fault injection for the tests: counts the platform layer's calls and fails the planned one.
#include "testing/fault_plan.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace tallyrep::platform {

namespace {

// The log scan may run on two threads.
FaultPlan currentPlan;
std::thread::id planner;  // the thread that set the plan
constexpr int CALL_KINDS = static_cast<int>(SystemCall::SetMode) + 1;
std::array<std::atomic<int>, CALL_KINDS> counts{};
std::atomic<int> otherThreadCount = 0;  // calls of the planned kind on other threads
std::atomic<bool> injected = false;
std::mutex orderGuard;
std::vector<SystemCall> order;  // when the plan asks for it

}  // namespace

void setFaultPlan(const FaultPlan& plan) {
  currentPlan = plan;
  planner = std::this_thread::get_id();
  for (auto& count : counts) count = 0;
  otherThreadCount = 0;
  injected = false;
  const std::lock_guard guard(orderGuard);
  order.clear();
}

int faultCallCount(SystemCall call) { return counts[static_cast<int>(call)]; }

std::vector<SystemCall> faultCallOrder() {
  const std::lock_guard guard(orderGuard);
  return order;
}

bool faultInjected() { return injected; }

int injectedFault(SystemCall call) {
  int count = ++counts[static_cast<int>(call)];
  if (currentPlan.recordOrder) {
    const std::lock_guard guard(orderGuard);
    order.push_back(call);
  }
  if (call != currentPlan.call) return 0;
  if (currentPlan.otherThreadsOnly) {
    if (std::this_thread::get_id() == planner) return 0;
    count = ++otherThreadCount;
  }
  if (currentPlan.failAt == 0 || count < currentPlan.failAt) return 0;
  if (count > currentPlan.failAt && !currentPlan.persists) return 0;
  injected = true;
  switch (currentPlan.thrown) {
    case Throw::Nothing: break;
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::RuntimeError: throw std::runtime_error("a fault planned by the test");
  }
  return currentPlan.error;
}

}  // namespace tallyrep::platform
