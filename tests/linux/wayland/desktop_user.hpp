// The user a compositor that refuses root (sway) runs as when the tests run
// as root, as CI does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dirudo::testing {

struct DesktopUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The name of the unprivileged user the fixtures create.
inline constexpr const char* kDesktopUserName = "dirudo-wayland-test";

// This process's own user when it is not root; otherwise the unprivileged
// user, created (a system user: no home, no login shell) when missing.
// Throws std::runtime_error saying why (useradd's errors, appended to
// `log_path`) when it cannot be created.
DesktopUser desktop_user_for_compositor(const std::string& log_path);

// `argv` run as `user` in the same process (setpriv execs, so the PID stays
// the program's), ended by the kernel when its parent ends: a change of user
// clears the parent-death signal the fixtures set, and setpriv sets it again.
// `argv` itself when `user` is this process's own.
std::vector<std::string> run_as(const DesktopUser& user, const std::vector<std::string>& argv);

}  // namespace dirudo::testing
