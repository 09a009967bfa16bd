// A connection to the compositor with its registry: connected to a socket,
// the registry's globals handed to a listener, the first answers waited for
// within a bound; closed in the right order. Objects bound from the
// registry belong to whoever bound them, and are destroyed before this.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <string>

namespace dirudo::platform::linux_backend {

struct WaylandConnection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;

  WaylandConnection() = default;
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;
  ~WaylandConnection();

  // Connects to the socket at `path`, gives the globals to `listener` with
  // `data`, and waits for `roundtrips` answers (each brings the first events
  // of what was bound during the one before), all within `limit`; returns
  // after `stop_fd` (-1: none) becomes readable. An empty text, or why not.
  std::string open(const std::string& path, const wl_registry_listener* listener, void* data,
                   int roundtrips, std::chrono::milliseconds limit, int stop_fd);
};

}  // namespace dirudo::platform::linux_backend
