// The test side of fault injection: which call of which kind fails, and how.
#pragma once

#include <vector>

#include "platform/fault_injection.h"

namespace tallyrep::platform {

// What the planned call throws instead of failing with an error number: std::bad_alloc, as
// an allocation that fails does, or a std::runtime_error, for any other exception.
enum class Throw { Nothing, BadAlloc, RuntimeError };

/// Which call of which kind fails, and how.
struct FaultPlan {
  SystemCall call = SystemCall::Open;
  int failAt = 0;  // the 1-based number of the call to fail; 0 fails none
  int error = 0;   // the error number it fails with
  Throw thrown = Throw::Nothing;
  // Only the calls made on threads other than the one that set the plan count towards failAt
  // (a scan's helper threads, not its caller).
  bool otherThreadsOnly = false;
  // Whether every later call of the kind fails too, as on a disk that is full and stays so.
  bool persists = false;
  // Whether to keep the order of the calls, for faultCallOrder: the order of two steps is a
  // property of its own (the bytes of a file reach the disk before it replaces another).
  bool recordOrder = false;
};

// Starts counting calls anew under `plan`. Until it is called, nothing fails.
void setFaultPlan(const FaultPlan& plan);
// How many calls of `call` were made since the last setFaultPlan.
int faultCallCount(SystemCall call);
// The calls made since the last setFaultPlan, in the order they were made, if its plan asked
// for them; none otherwise.
std::vector<SystemCall> faultCallOrder();
// Whether the planned fault has happened.
bool faultInjected();

}  // namespace tallyrep::platform
