// Dispatching a Wayland connection with every wait bounded and a stop
// signal heard: libwayland's own roundtrip and dispatch wait for the
// compositor without limit.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace dirudo::platform::linux_backend {

enum class DispatchResult : std::uint8_t { Dispatched, TimedOut, Stopped, Failed };

// Reads and dispatches what comes within `timeout` (negative: no limit),
// or returns at once when `stop_fd` (-1: none) becomes readable.
DispatchResult dispatch_once(wl_display* display, std::chrono::milliseconds timeout, int stop_fd);

// A roundtrip: dispatches until the compositor has answered everything
// sent so far, at most until `limit` has passed.
DispatchResult roundtrip(wl_display* display, std::chrono::milliseconds limit, int stop_fd);

// The socket WAYLAND_DISPLAY names (or `display` when not empty): an
// absolute path as it is, a name inside XDG_RUNTIME_DIR. Empty with
// `reason` set when there is none.
std::string wayland_socket_path(const std::string& display, std::string& reason);

}  // namespace dirudo::platform::linux_backend
