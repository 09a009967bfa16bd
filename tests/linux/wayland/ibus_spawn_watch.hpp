// GNOME Shell 43 spawns ibus-daemon once at start-up, after its D-Bus
// objects are there, with a JavaScript function to run in the forked child
// before exec. When another of its threads held GLib's type lock at the
// fork, that child deadlocks before exec and the shell waits for it
// forever: a frozen compositor (2 starts in 8 on a loaded 2-core machine).
// A child that still has the shell's name after a while is such a fork:
// ending it lets the spawn return, and the shell goes on. The shell has
// started once that spawn is over.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace dirudo::testing {

class IbusSpawnWatch {
 public:
  explicit IbusSpawnWatch(std::chrono::milliseconds patience) : patience_(patience) {}

  // Looks at the shell's children once: ends (SIGKILL) a fork of it that
  // has not exec'd for longer than the patience (counted from the first
  // call that saw it) and says so in `log_path`. Whether the spawn is over:
  // ibus-daemon runs as the shell's child, the shell logged that it could
  // not launch it (not installed), or its stuck fork was ended.
  bool spawn_over(pid_t shell, const std::string& log_path);

 private:
  std::chrono::milliseconds patience_;
  std::map<pid_t, std::chrono::steady_clock::time_point> first_seen_;
  bool fork_ended_ = false;
};

}  // namespace dirudo::testing
