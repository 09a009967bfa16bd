// What a desktop's processes leave behind after they were ended: services
// the session bus activated, processes that detached, a document portal's
// mount in the runtime directory, an X server's lock and socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace dirudo::testing {

// The processes other than this one whose environment holds
// XDG_RUNTIME_DIR=`directory` exactly: the desktop's own, whoever started
// them. (Chromium rewrites its processes' command lines over their
// environment, so its processes are ended by the browser's fixture.)
std::vector<pid_t> processes_in_runtime_directory(const std::string& directory);

// Kills them, reaps those that are this process's children (and no
// ChildProcess's), and waits until they are gone or `limit` passes.
// Whatever is left is named on standard error.
void end_processes_in_runtime_directory(const std::string& directory,
                                        std::chrono::milliseconds limit);

// Removes X display `number`'s lock file and socket when no live process
// holds the lock: an X server ended before it removed them blocks the
// display number for the next one.
void remove_stale_x_display(int number);

}  // namespace dirudo::testing
