// Background work runs on detached, unnamed threads with the default stack
// size; nobody ever joins them. A fatal failure inside a thread's body ends
// that thread with its text on standard error. The threads leave the host's
// signals to the host.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "support/fatal.hpp"
#include "support/host_signals.hpp"

namespace dirudo::support {

// Fails fatally with "failed to spawn thread" when the OS refuses a thread.
// The body may be move-only (it often owns a stop receiver).
template <class Body>
void spawn_detached(Body body) {
  try {
    const HostSignalsBlocked inherited_by_the_thread;
    std::thread([body = std::move(body)]() mutable {
      if (auto text = catch_fatal([&] { body(); })) report_fatal_on_system_thread(*text);
    }).detach();
  } catch (const std::system_error&) {
    fatal(kSpawnFailedText);
  }
}

}  // namespace dirudo::support
