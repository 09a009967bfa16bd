// A sandboxed app's process ID on the host. An app in a PID namespace of
// its own (every Flatpak app) gives the sound server its ID inside the
// sandbox, which on the host names another process or none. The host's
// /proc lists each process's IDs in every namespace it is in (the NSpid line
// of its status), so the app is found as the host process whose innermost ID
// is the one it gave and whose identity agrees with what the stream says.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/process/process_identity.hpp"

namespace dirudo::platform::linux_backend {

// The IDs of the NSpid line of a /proc/PID/status: the first in the
// namespace /proc belongs to, the last in the process's own. Nothing when
// the line is absent or not a list of positive IDs.
std::optional<std::vector<pid_t>> parse_namespace_pids(std::string_view status);

// parse_namespace_pids of /proc/PID/status; nothing when it cannot be read.
std::optional<std::vector<pid_t>> read_namespace_pids(const ProcRoot& proc, pid_t pid);

// What a stream says of its process; an empty field is not said.
struct StreamProcessClaim {
  pid_t pid = 0;                // application.process.id
  std::string flatpak_app_id;   // pipewire.access.portal.app_id
  std::string binary;           // application.process.binary
};

// Whether the host's process `pid` is the one the stream describes: its
// executable (or, when that cannot be read, its first argument) is the
// claimed binary. False for a process that is gone or a kernel thread, and
// when no binary is claimed.
bool is_claimed_process(const ProcRoot& proc, pid_t pid, std::string_view binary);

// The host process standing for a sandboxed stream's process: among the
// processes in a namespace below /proc's whose innermost ID is claim.pid,
// those that agree with every fact both sides know (the Flatpak app ID of
// their /.flatpak-info, their executable against the binary) and share at
// least one, each taken to the app it is a helper of (launcher_process).
// When that gives several apps, the candidates that are helpers themselves
// are left out. When several apps remain, or none, nothing: an ID of some
// other process is worse than none.
std::optional<pid_t> find_sandboxed_process(const ProcRoot& proc, const StreamProcessClaim& claim);

// The process ID to report for a stream: claim.pid when it is the host's
// process the stream describes, else the sandboxed process found for it.
// A stream of a Flatpak app whose process is not found gets 0 (unknown); any
// other keeps claim.pid, as a process that names itself differently.
pid_t host_process_id(const ProcRoot& proc, const StreamProcessClaim& claim);

}  // namespace dirudo::platform::linux_backend
