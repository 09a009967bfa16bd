/*
 * Chooses the account for a compositor and wraps its command line to match. When not root, the
 * current user is returned and run_as leaves the command alone; as root, the fixed account is
 * looked up, created if needed, and run_as puts setpriv in front. The outcome of creation is
 * judged by looking the account up again, not by useradd's exit status.
 */
#include "desktop_user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "child_process.hpp"
#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

std::optional<DesktopUser> look_up(const std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown name is reported as 0 with a null result, so both are checked. The entry's strings
  // point into the buffer, and the name is copied out before that goes away.
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return DesktopUser{found->pw_name, found->pw_uid, found->pw_gid};
}

}  // namespace

DesktopUser desktop_user_for_compositor(const std::string& log_path) {
  if (geteuid() != 0) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const uid_t uid = geteuid();
    getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // A user ID may have no passwd entry, as in some containers; the number then serves as the
    // name, such as "1000".
    return DesktopUser{found ? found->pw_name : std::to_string(uid), uid, getegid()};
  }
  require_program("setpriv", "util-linux");
  if (auto user = look_up(kDesktopUserName)) return *user;
  require_program("useradd", "passwd");
  // Test programs may run side by side: another one may be adding the same
  // user (useradd then says it exists, 9) or holding the password files'
  // lock (10) for a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    ChildProcess useradd = ChildProcess::start(
        {"useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
         "--shell", "/usr/sbin/nologin", kDesktopUserName},
        {}, log_path);
    const std::optional<int> status = useradd.wait_exit(std::chrono::seconds(20));
    // Looked up before the status is considered, so an account that another program added
    // meanwhile counts as success.
    if (auto user = look_up(kDesktopUserName)) return *user;
    // Only the busy lock is worth another try. A timeout leaves the status empty, which also
    // differs from 10 and ends the loop.
    if (status != 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error(std::string("cannot create the user ") + kDesktopUserName +
                           " that sway runs as (it refuses root): " + read_file(log_path));
}

std::vector<std::string> run_as(const DesktopUser& user, const std::vector<std::string>& argv) {
  if (user.uid == geteuid()) return argv;
  // Without --clear-groups the program would keep root's supplementary groups, and "--" stops
  // setpriv from reading the program's flags as its own.
  std::vector<std::string> out{"setpriv",
                               "--reuid=" + std::to_string(user.uid),
                               "--regid=" + std::to_string(user.gid),
                               "--clear-groups",
                               "--pdeathsig=KILL",
                               "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace dirudo::testing
