/*
 * Gives the Linux test fixtures temporary directories, whole-file reads and writes, PATH lookups,
 * and the clean-up of processes and mounts their children leave behind. The process clean-up needs
 * adopt_orphans to run first: the later sweep over /proc ends processes whose parent is this one,
 * and orphans get that parent through the subreaper setting. Removing a directory first detaches
 * the mounts below it. Reads report failure as an empty string, which the sweep relies on to skip
 * processes that vanish meanwhile.
 */
#include "fixture_files.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.hpp"

namespace dirudo::testing {

namespace fs = std::filesystem;

std::string make_directory(const std::string& what) {
  std::string pattern = (fs::temp_directory_path() / ("dirudo-" + what + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so the pattern itself holds the final name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory for " + what);
  return pattern;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    // A read that fails after the open (ESRCH from /proc when the process
    // ended in between) throws from the buffer: the file is as good as gone.
    return {};
  }
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The bound is inclusive so that an empty last element is still looked at. With "/usr/bin:/bin"
  // (13 characters) the elements end at 8 and 13, then start becomes 14 and the loop stops. An
  // empty element leaves the bare program name, looked up in the current directory.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

void require_program(const std::string& program, const std::string& package) {
  if (!on_path(program)) {
    throw std::runtime_error(program + " is missing: install the Debian package " + package +
                             " (scripts/setup installs it)");
  }
}

void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

namespace {

void end_adopted(bool keep_accessibility_bus) {
  const pid_t self = getpid();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path().string() + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
    // read after the last one: "42 (a) b) S 17" gives state S and parent 17.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent != self) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    // Reaping an owned child here would take the exit status its ChildProcess waits for.
    if (ChildProcess::owned(pid)) continue;
    if (keep_accessibility_bus && state != 'Z') {
      // Names as the kernel keeps them: cut to 15 characters.
      const std::string command = read_file(entry.path().string() + "/comm");
      if (command.starts_with("at-spi-bus-laun") || command.starts_with("at-spi2-registr")) {
        continue;
      }
    }
    // A zombie needs only the waitpid. For the others SIGKILL cannot be caught or ignored, so the
    // wait without a time limit is expected to return.
    if (state != 'Z') kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

}  // namespace

void end_adopted_processes() { end_adopted(false); }

void end_adopted_processes_but_accessibility_bus() { end_adopted(true); }

namespace {

// Octal escapes (\040 for a space) as /proc/self/mountinfo writes them.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash counts as an escape only with three octal digits after it: "\040" becomes
    // character 32, and i skips the digits. Anything else is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() &&
        text.find_first_not_of("01234567", i + 1) >= i + 4) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Detaches whatever is mounted at or below `directory`: the document
// portal (which a browser starts on the desktop's bus) mounts its FUSE file
// system in $XDG_RUNTIME_DIR/doc and may end without taking it down.
void unmount_below(const std::string& directory) {
  std::istringstream lines(read_file("/proc/self/mountinfo"));
  std::vector<std::string> mounts;
  std::string line;
  while (std::getline(lines, line)) {
    // "36 35 98:0 /root /mount/point options ..."
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    point = unescape(point);
    // The slash keeps a sibling out: "/tmp/a" matches "/tmp/a/doc" but not "/tmp/ab".
    if (point == directory || point.starts_with(directory + "/")) mounts.push_back(point);
  }
  // Deepest first.
  std::sort(mounts.rbegin(), mounts.rend());
  for (const std::string& point : mounts) {
    if (umount2(point.c_str(), MNT_DETACH) == 0) continue;
    // Not root: FUSE lets the mount's owner detach it.
    if (errno == EPERM && on_path("fusermount3")) {
      ChildProcess fusermount = ChildProcess::start({"fusermount3", "-u", "-z", point});
      fusermount.wait_exit(std::chrono::seconds(10));
    }
  }
}

}  // namespace

void remove_directory(const std::string& directory) {
  unmount_below(directory);
  std::error_code error;
  // Up to five tries with 100 ms after each. A directory that is already gone counts as removed on
  // the first. One that stays is printed, not thrown, since destructors call this.
  for (int attempt = 0; attempt < 5; ++attempt) {
    error.clear();
    fs::remove_all(directory, error);
    if (!error && !fs::exists(directory)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "cannot remove %s: %s\n", directory.c_str(), error.message().c_str());
}

}  // namespace dirudo::testing
