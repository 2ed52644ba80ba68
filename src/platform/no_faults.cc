// The program's own build: no system call is ever failed on purpose.
#include "platform/fault_injection.h"

namespace tallyrep::platform {

int injectedFault(SystemCall) { return 0; }

}  // namespace tallyrep::platform
