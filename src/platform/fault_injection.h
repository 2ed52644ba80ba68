// Failures injected at the system-call seam, for tests. Every file operation of the platform
// layer asks first whether it is to fail. The program links a build in which the answer is
// always no; the tests link a plan that fails the Nth call of one kind with a chosen error.
#pragma once

namespace tallyrep::platform {

// Status: the look at a name or an open file (lstat, fstat) where its answer decides what
// happens; ReadLink: the reading of a symbolic link or a handle's final path; SetOwner and
// SetMode: giving a new file an old one's owner, group and mode.
enum class SystemCall { Open, Read, Write, Sync, Close, Rename, Delete, Status, ReadLink, SetOwner, SetMode };

// The error number this call is to fail with, or 0 to let it run.
int injectedFault(SystemCall call);

}  // namespace tallyrep::platform
