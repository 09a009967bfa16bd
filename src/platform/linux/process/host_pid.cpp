#include "platform/linux/process/host_pid.hpp"

#include "platform/linux/process/proc_file.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>

namespace dirudo::platform::linux_backend {

namespace {

std::optional<pid_t> parse_positive_pid(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0 ||
      value > 0x7fffffff) {
    return std::nullopt;
  }
  return static_cast<pid_t>(value);
}

// Every process /proc lists: its numeric entries, in no particular order.
std::vector<pid_t> listed_processes(const ProcRoot& proc) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (std::filesystem::directory_iterator it(proc.path, error), end; !error && it != end;
       it.increment(error)) {
    if (const std::optional<pid_t> pid = parse_positive_pid(it->path().filename().native())) {
      pids.push_back(*pid);
    }
  }
  return pids;
}

// The executable's name, or the first argument's when the executable link
// cannot be read; empty when neither can.
std::string program_name(const ProcRoot& proc, pid_t pid) {
  const Field<std::string> executable = read_executable_name(proc, pid);
  if (executable.is_ok()) return executable.value;
  if (executable.status == ReadStatus::Missing) return {};
  const Field<std::string> command_line = read_command_line(proc, pid);
  return command_line.is_ok() ? first_argument_name(command_line.value) : std::string();
}

// Whether a host process agrees with everything the stream says that can be
// read of it, and with one thing at least.
bool agrees_with_claim(const ProcRoot& proc, pid_t pid, const StreamProcessClaim& claim) {
  bool agreed = false;
  if (!claim.flatpak_app_id.empty()) {
    const Field<std::string> app = read_flatpak_app_id(proc, pid);
    // Not in a Flatpak sandbox at all: not the Flatpak app the stream is of.
    if (app.status == ReadStatus::Missing) return false;
    if (app.is_ok()) {
      if (app.value != claim.flatpak_app_id) return false;
      agreed = true;
    }
  }
  if (!claim.binary.empty()) {
    const std::string name = program_name(proc, pid);
    if (!name.empty()) {
      if (name != claim.binary) return false;
      agreed = true;
    }
  }
  return agreed;
}

bool is_helper(const ProcRoot& proc, pid_t pid) {
  const Field<std::string> command_line = read_command_line(proc, pid);
  return command_line.is_ok() && is_helper_command_line(command_line.value);
}

}  // namespace

std::optional<std::vector<pid_t>> parse_namespace_pids(std::string_view status) {
  constexpr std::string_view kKey = "NSpid:";
  std::size_t start = 0;
  while (start < status.size()) {
    const std::size_t end = std::min(status.find('\n', start), status.size());
    std::string_view line = status.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    std::vector<pid_t> pids;
    while (true) {
      const std::size_t word = line.find_first_not_of(" \t");
      if (word == std::string_view::npos) break;
      line.remove_prefix(word);
      const std::size_t gap = std::min(line.find_first_of(" \t"), line.size());
      const std::optional<pid_t> pid = parse_positive_pid(line.substr(0, gap));
      if (!pid) return std::nullopt;
      pids.push_back(*pid);
      line.remove_prefix(gap);
    }
    if (pids.empty()) return std::nullopt;
    return pids;
  }
  return std::nullopt;
}

std::optional<std::vector<pid_t>> read_namespace_pids(const ProcRoot& proc, pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto status = read_proc_file(proc.path + "/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  return parse_namespace_pids(*status);
}

bool is_claimed_process(const ProcRoot& proc, pid_t pid, std::string_view binary) {
  if (pid <= 0 || binary.empty()) return false;
  return program_name(proc, pid) == binary;
}

std::optional<pid_t> find_sandboxed_process(const ProcRoot& proc,
                                            const StreamProcessClaim& claim) {
  if (claim.pid <= 0) return std::nullopt;
  std::vector<pid_t> candidates;
  for (const pid_t pid : listed_processes(proc)) {
    const std::optional<std::vector<pid_t>> ids = read_namespace_pids(proc, pid);
    // One ID only: the process is in /proc's own namespace, not a sandbox.
    if (!ids || ids->size() < 2 || ids->back() != claim.pid) continue;
    if (agrees_with_claim(proc, pid, claim)) candidates.push_back(pid);
  }
  std::set<pid_t> apps;
  for (const pid_t pid : candidates) apps.insert(launcher_process(proc, pid));
  // A Chromium-style app may run its helpers in sandboxes of their own, where
  // each is as likely to have the app's ID; such a helper's parent is the
  // sandbox, not the app. The app itself is the candidate that is no helper.
  if (apps.size() > 1) {
    apps.clear();
    for (const pid_t pid : candidates) {
      if (!is_helper(proc, pid)) apps.insert(launcher_process(proc, pid));
    }
  }
  if (apps.size() != 1) return std::nullopt;
  return *apps.begin();
}

pid_t host_process_id(const ProcRoot& proc, const StreamProcessClaim& claim) {
  if (claim.pid <= 0) return 0;
  const bool flatpak = !claim.flatpak_app_id.empty();
  if (!flatpak) {
    // A host process as it says, or nothing to search for it by.
    if (claim.binary.empty() || is_claimed_process(proc, claim.pid, claim.binary)) {
      return claim.pid;
    }
  }
  if (const std::optional<pid_t> found = find_sandboxed_process(proc, claim)) return *found;
  // A Flatpak's own ID names some other host process, or none.
  return flatpak ? 0 : claim.pid;
}

}  // namespace dirudo::platform::linux_backend
