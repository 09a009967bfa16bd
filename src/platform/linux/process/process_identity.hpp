// What /proc tells about a process: its executable, its command line, its
// parent, and the Flatpak app it runs in. Every read reports a failure as
// unreadable or missing, never as an empty value.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// The root under which processes are read; "/proc" outside tests.
struct ProcRoot {
  std::string path = "/proc";
};

// The basename of /proc/PID/exe (symlinks resolved, as the kernel gives it):
// missing when the process is gone, unreadable when the link cannot be read
// (another user's process).
Field<std::string> read_executable_name(const ProcRoot& proc, pid_t pid);

// /proc/PID/cmdline as raw bytes: arguments separated by NUL, or, for a
// process that rewrote it (Chromium does), all of them in one string.
Field<std::string> read_command_line(const ProcRoot& proc, pid_t pid);

// The parent from /proc/PID/stat; nothing when it cannot be read.
std::optional<pid_t> read_parent(const ProcRoot& proc, pid_t pid);

// The parent field of a /proc/PID/stat line. The command name may hold
// spaces and parentheses, so the fields are read after the last ')'.
std::optional<pid_t> parse_stat_parent(std::string_view stat);

// A helper process of a Chromium-style program (a browser or an Electron
// app): "--type=" anywhere in its command line.
bool is_helper_command_line(std::string_view command_line);

// The basename of the first argument (the first word of a rewritten
// command line); empty when there is none.
std::string first_argument_name(std::string_view command_line);

// The process that stands for `pid` towards the user: `pid` itself, or for a
// helper process the first ancestor that is not a helper. A walk that cannot
// go on keeps `pid`.
pid_t launcher_process(const ProcRoot& proc, pid_t pid);

// The app ID in /proc/PID/root/.flatpak-info ("[Application]" name=...):
// missing outside a Flatpak sandbox, unreadable when the file cannot be read
// or holds no name.
Field<std::string> read_flatpak_app_id(const ProcRoot& proc, pid_t pid);

// The "name" key of the [Application] group of a .flatpak-info file.
std::optional<std::string> parse_flatpak_app_id(std::string_view info);

}  // namespace dirudo::platform::linux_backend
