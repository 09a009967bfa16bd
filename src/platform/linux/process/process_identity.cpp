#include "platform/linux/process/process_identity.hpp"

#include "platform/linux/process/proc_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <sstream>

namespace dirudo::platform::linux_backend {

namespace {

std::string process_path(const ProcRoot& proc, pid_t pid, std::string_view entry) {
  return proc.path + "/" + std::to_string(pid) + "/" + std::string(entry);
}

bool process_exists(const ProcRoot& proc, pid_t pid) {
  return access(process_path(proc, pid, "").c_str(), F_OK) == 0;
}

std::string_view basename(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A gone process and an unreadable one differ only in whether /proc still
// lists it.
template <class T>
Field<T> failed(const ProcRoot& proc, pid_t pid) {
  return process_exists(proc, pid) ? Field<T>::unreadable() : Field<T>::missing();
}

}  // namespace

Field<std::string> read_executable_name(const ProcRoot& proc, pid_t pid) {
  if (pid <= 0) return Field<std::string>::missing();
  char target[PATH_MAX];
  const ssize_t n = readlink(process_path(proc, pid, "exe").c_str(), target, sizeof target);
  if (n <= 0) return failed<std::string>(proc, pid);
  std::string_view path(target, static_cast<std::size_t>(n));
  // An executable replaced on disk while running reads "path (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  return Field<std::string>::ok(std::string(basename(path)));
}

Field<std::string> read_command_line(const ProcRoot& proc, pid_t pid) {
  if (pid <= 0) return Field<std::string>::missing();
  std::optional<std::string> text = read_proc_file(process_path(proc, pid, "cmdline"));
  if (!text) return failed<std::string>(proc, pid);
  // A zombie or a kernel thread has an empty command line: nothing to read.
  if (text->empty()) return Field<std::string>::unreadable();
  return Field<std::string>::ok(std::move(*text));
}

std::optional<pid_t> parse_stat_parent(std::string_view stat) {
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // ") S 1234 ..." : state, then the parent.
  std::string_view rest = stat.substr(close + 1);
  std::istringstream fields{std::string(rest)};
  std::string state;
  long long parent = -1;
  if (!(fields >> state >> parent) || parent < 0 || parent > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(parent);
}

std::optional<pid_t> read_parent(const ProcRoot& proc, pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::optional<std::string> stat = read_proc_file(process_path(proc, pid, "stat"));
  if (!stat) return std::nullopt;
  return parse_stat_parent(*stat);
}

bool is_helper_command_line(std::string_view command_line) {
  return command_line.find("--type=") != std::string_view::npos;
}

std::string first_argument_name(std::string_view command_line) {
  std::string_view first = command_line.substr(0, command_line.find('\0'));
  // A rewritten command line joins everything with spaces.
  if (first.size() == command_line.size() || first.find(" --") != std::string_view::npos) {
    first = first.substr(0, first.find(' '));
  }
  return std::string(basename(first));
}

pid_t launcher_process(const ProcRoot& proc, pid_t pid) {
  pid_t current = pid;
  // Helpers nest a few levels at most (browser, zygote, helper).
  for (int depth = 0; depth < 16; ++depth) {
    const Field<std::string> command_line = read_command_line(proc, current);
    if (!command_line.is_ok()) return pid;
    if (!is_helper_command_line(command_line.value)) return current;
    const std::optional<pid_t> parent = read_parent(proc, current);
    if (!parent || *parent <= 1) return pid;
    current = *parent;
  }
  return pid;
}

std::optional<std::string> parse_flatpak_app_id(std::string_view info) {
  bool in_application = false;
  std::istringstream lines{std::string(info)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with('[')) {
      in_application = line == "[Application]";
    } else if (in_application && line.starts_with("name=")) {
      std::string name = line.substr(5);
      if (name.empty()) return std::nullopt;
      return name;
    }
  }
  return std::nullopt;
}

Field<std::string> read_flatpak_app_id(const ProcRoot& proc, pid_t pid) {
  if (pid <= 0) return Field<std::string>::missing();
  const std::string path = process_path(proc, pid, "root/.flatpak-info");
  std::optional<std::string> info = read_proc_file(path);
  if (!info) {
    // No such file: not sandboxed. Anything else: could not look.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return Field<std::string>::missing();
    return failed<std::string>(proc, pid);
  }
  std::optional<std::string> name = parse_flatpak_app_id(*info);
  if (!name) return Field<std::string>::unreadable();
  return Field<std::string>::ok(std::move(*name));
}

}  // namespace dirudo::platform::linux_backend
