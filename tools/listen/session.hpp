// One run of dirudo-listen: set up, listen until told to stop, finish the
// recordings in progress.
#pragma once

#include "options.hpp"

namespace dirudo::listen {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Expects SIGINT and SIGTERM to be blocked in every thread (so the library's
// threads inherit that), and waits for them itself. Returns the exit status.
int run_session(const Options& options);

}  // namespace dirudo::listen
