// Why a meeting app's participants cannot be read, when the app was started
// without what it needs to build its accessibility tree for other processes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/linux/process/identity_table.hpp"
#include "platform/linux/process/process_identity.hpp"

namespace dirudo::listen {

// The app of a running process, as the identity table knows it from /proc:
// nothing for a helper process, one that cannot be read, or an unknown app.
std::optional<platform::linux_backend::AppIdentity> identify_running_app(
    const platform::linux_backend::ProcRoot& proc, pid_t pid);

// For a Chromium-family browser or Electron app whose command line lacks the
// renderer accessibility flag: a line for the user that names the app, what
// is missing and the command that fixes it. Nothing otherwise (also when the
// process cannot be read).
std::optional<std::string> missing_accessibility_notice(
    pid_t pid, const platform::linux_backend::ProcRoot& proc = {});

}  // namespace dirudo::listen
