// The test side of fault injection: which call of which kind fails, and how.
#pragma once

#include "platform/fault_injection.h"

namespace tallyrep::platform {

struct FaultPlan {
  SystemCall call = SystemCall::Open;
  int failAt = 0;  // the 1-based number of the call to fail; 0 fails none
  int error = 0;   // the error number it fails with
};

// Starts counting calls anew under `plan`. Until it is called, nothing fails.
void setFaultPlan(const FaultPlan& plan);
// How many calls of `call` were made since the last setFaultPlan.
int faultCallCount(SystemCall call);
// Whether the planned fault has happened.
bool faultInjected();

}  // namespace tallyrep::platform
