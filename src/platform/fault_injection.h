// Failures injected at the system-call seam, for tests. Every file operation of the platform
// layer asks first whether it is to fail. The program links a build in which the answer is
// always no; the tests link a plan that fails the Nth call of one kind with a chosen error.
#pragma once

namespace tallyrep::platform {

// Besides the file calls: Status, the look at the report's name that decides how it is
// replaced; ReadLink, the reading of a symbolic link or of a file's final path; SetOwner and
// SetMode, giving a new file the owner, group and mode of the one it replaces.
enum class SystemCall { Open, Read, Write, Sync, Close, Rename, Delete, Status, ReadLink, SetOwner, SetMode };

// The error number this call is to fail with, or 0 to let it run.
int injectedFault(SystemCall call);

}  // namespace tallyrep::platform
