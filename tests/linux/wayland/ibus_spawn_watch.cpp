/*
 * Scans /proc once per call for the shell's direct children and compares their names with the
 * shell's own, which a forked child keeps until it execs. Each scan hands the next the time it
 * first saw such a child, so the caller has to poll one and the same object. Once a fork has been
 * ended, the answer stays true.
 */
#include "ibus_spawn_watch.hpp"

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

// "PID (comm) STATE PPID ..."; the name and the parent.
bool read_stat(const std::string& pid, std::string& name, pid_t& parent) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const auto open = stat.find('(');
  // The name may itself hold spaces and parentheses, so it ends at the last ')': "42 (a) b) S 7"
  // gives the name "a) b" and the parent 7.
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = stat.substr(open + 1, close - open - 1);
  char state = 0;
  long ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return false;
  parent = static_cast<pid_t>(ppid);
  return true;
}

// "HH:MM:SS.mmm", as GLib's messages in the log have it.
std::string wall_clock() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(
      text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
          1000));
  return text;
}

}  // namespace

bool IbusSpawnWatch::spawn_over(pid_t shell, const std::string& log_path) {
  std::string shell_name;
  pid_t shell_parent = 0;
  if (!read_stat(std::to_string(shell), shell_name, shell_parent)) return false;
  const auto now = std::chrono::steady_clock::now();
  std::map<pid_t, std::chrono::steady_clock::time_point> forks;
  bool daemon_runs = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string child_name;
    pid_t parent = 0;
    if (!read_stat(name, child_name, parent) || parent != shell) continue;
    if (child_name == "ibus-daemon") daemon_runs = true;
    if (child_name != shell_name) continue;
    const pid_t child = static_cast<pid_t>(std::stol(name));
    const auto first = first_seen_.find(child);
    // A child new to this scan has age zero and is spared: with a patience of 2 s, one first seen
    // at 10 s is ended by the first scan after 12 s.
    forks[child] = first == first_seen_.end() ? now : first->second;
    if (now - forks[child] > patience_ && kill(child, SIGKILL) == 0) {
      fork_ended_ = true;
      std::ofstream(log_path, std::ios::app) << "[" << wall_clock() << "] ended GNOME Shell's fork "
                                             << child << ", stuck before exec\n";
    }
  }
  // Replaced, not merged: a child that has exec'd or gone drops out, so its PID, if used again
  // later, starts with a fresh time.
  first_seen_ = std::move(forks);
  return fork_ended_ || daemon_runs ||
         read_file(log_path).find("Failed to launch ibus-daemon") != std::string::npos;
}

}  // namespace dirudo::testing
