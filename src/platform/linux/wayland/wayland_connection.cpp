#include "platform/linux/wayland/wayland_connection.hpp"

#include "platform/linux/wayland/unix_socket.hpp"
#include "platform/linux/wayland/wayland_dispatch.hpp"

namespace dirudo::platform::linux_backend {

WaylandConnection::~WaylandConnection() {
  if (registry) wl_registry_destroy(registry);
  if (display) wl_display_disconnect(display);
}

std::string WaylandConnection::open(const std::string& path, const wl_registry_listener* listener,
                                    void* data, int roundtrips, std::chrono::milliseconds limit,
                                    int stop_fd) {
  const UnixConnection socket = connect_unix_socket(path);
  if (socket.fd < 0) return "does not answer (" + socket.error + ")";
  display = wl_display_connect_to_fd(socket.fd);  // closes the socket on failure
  if (!display) return "cannot be spoken to";
  registry = wl_display_get_registry(display);
  if (!registry) return "cannot be spoken to";
  wl_registry_add_listener(registry, listener, data);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (int i = 0; i < roundtrips; ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    switch (left.count() <= 0 ? DispatchResult::TimedOut : roundtrip(display, left, stop_fd)) {
      case DispatchResult::Dispatched:
        break;
      case DispatchResult::TimedOut:
        return "does not answer";
      case DispatchResult::Stopped:
        return "was left";
      case DispatchResult::Failed:
        return "closed the connection";
    }
  }
  return {};
}

}  // namespace dirudo::platform::linux_backend
