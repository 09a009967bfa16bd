/*
 * Finds a desktop's processes by scanning /proc for its runtime directory in their environments,
 * then kills and reaps them until a scan comes back empty. Ancestry is not used for the search, so
 * processes that detached are found too; the parent matters just for deciding whom to reap.
 * Clearing an X display is separate and relies on the PID in the lock file.
 */
#include "desktop_leftovers.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "fixture_files.hpp"

namespace dirudo::testing {

namespace fs = std::filesystem;

namespace {

// The environ file separates entries with NUL bytes. Whole entries are compared, so a directory
// /run/a does not match a process that uses /run/ab.
bool carries(pid_t pid, const std::string& entry) {
  const std::string environment = read_file("/proc/" + std::to_string(pid) + "/environ");
  std::size_t start = 0;
  while (start < environment.size()) {
    const std::size_t end = std::min(environment.find('\0', start), environment.size());
    if (environment.compare(start, end - start, entry) == 0) return true;
    start = end + 1;
  }
  return false;
}

pid_t parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one: "12 (a) b) S 7" gives state S and parent 7.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  long parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return 0;
  return static_cast<pid_t>(parent);
}

}  // namespace

std::vector<pid_t> processes_in_runtime_directory(const std::string& directory) {
  const std::string entry = "XDG_RUNTIME_DIR=" + directory;
  const pid_t self = getpid();
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; passing digits alone keeps std::stol
    // from throwing on them.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != self && carries(pid, entry)) found.push_back(pid);
  }
  return found;
}

void end_processes_in_runtime_directory(const std::string& directory,
                                        std::chrono::milliseconds limit) {
  const pid_t self = getpid();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pid_t> left;
  while (true) {
    // Scanned afresh each round, since a process may have started another before it was killed.
    left = processes_in_runtime_directory(directory);
    if (left.empty()) return;
    for (const pid_t pid : left) {
      kill(pid, SIGKILL);
      // A ChildProcess reaps its own; the others this process adopted are
      // reaped here, or they would stay as zombies.
      if (parent_of(pid) == self && !ChildProcess::owned(pid)) {
        int status = 0;
        // Waiting without a timeout relies on the SIGKILL just sent. The parent check above
        // matters because waitpid works on this process's own children alone.
        waitpid(pid, &status, 0);
      }
    }
    // Checked after the kills, so even a limit of zero gives one full round.
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ostringstream names;
  for (const pid_t pid : left) names << ' ' << pid;
  std::fprintf(stderr, "processes of %s still there:%s\n", directory.c_str(), names.str().c_str());
}

void remove_stale_x_display(int number) {
  const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  const std::string holder = read_file(lock);
  if (!holder.empty()) {
    try {
      const pid_t pid = static_cast<pid_t>(std::stol(holder));
      // Signal 0 tests for existence without sending anything, and EPERM means the process exists
      // under another user. PID 0 must be kept out, as kill would take it for the caller's own
      // process group.
      if (pid > 0 && (kill(pid, 0) == 0 || errno == EPERM)) return;
    } catch (const std::exception&) {
      // Not a PID: nothing can hold it.
    }
  }
  std::error_code ignored;
  fs::remove(lock, ignored);
  fs::remove("/tmp/.X11-unix/X" + std::to_string(number), ignored);
}

}  // namespace dirudo::testing
