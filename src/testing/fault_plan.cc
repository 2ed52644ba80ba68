// Fault injection for the tests: counts the platform layer's calls and fails the planned one.
#include "testing/fault_plan.h"

#include <array>
#include <atomic>

namespace tallyrep::platform {

namespace {

// The log scan passes may run on two threads.
FaultPlan currentPlan;
constexpr int CALL_KINDS = static_cast<int>(SystemCall::SetMode) + 1;
std::array<std::atomic<int>, CALL_KINDS> counts{};
std::atomic<bool> injected = false;

}  // namespace

void setFaultPlan(const FaultPlan& plan) {
  currentPlan = plan;
  for (auto& count : counts) count = 0;
  injected = false;
}

int faultCallCount(SystemCall call) { return counts[static_cast<int>(call)]; }

bool faultInjected() { return injected; }

int injectedFault(SystemCall call) {
  int count = ++counts[static_cast<int>(call)];
  if (call != currentPlan.call || count != currentPlan.failAt) return 0;
  injected = true;
  return currentPlan.error;
}

}  // namespace tallyrep::platform
