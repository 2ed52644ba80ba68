// Test helpers that only POSIX has: runs of the program as another user, with a chosen umask.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep::testing {

/// Who a run of the program is. Without `user` it is the test's own account; another user
/// takes root.
struct RunAccount {
  std::optional<uid_t> user;
  gid_t group = 0;             // with `user`: the primary group
  std::vector<gid_t> groups;   // with `user`: the supplementary groups
  std::optional<mode_t> umask;  // nullopt: the test's own
};

// The same as runTallyrep, as `account`. Another user runs a copy of the program in a
// directory open to all, so that the build tree need not be reachable; status 125 tells that
// the privileges could not be dropped, 126 that `directory` is out of that user's reach.
RunResult runTallyrepAs(const std::string& directory, const RunAccount& account,
                        const std::vector<std::string>& arguments = {});

/// A user without root's powers to run the program as: "nobody" when the tests run as root,
/// the test's own account otherwise. `user` is set only when it is another account.
struct UnprivilegedUser {
  RunAccount account;
  uid_t uid;
  gid_t gid;
};
UnprivilegedUser unprivilegedUser();

}  // namespace tallyrep::testing
