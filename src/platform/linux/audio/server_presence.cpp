#include "platform/linux/audio/server_presence.hpp"

#include <thread>

namespace dirudo::platform::linux_backend {

ServerInfo wait_for_server(PulseConnection& connection, std::chrono::milliseconds limit,
                           const std::function<bool(const ServerInfo&)>& complete,
                           const std::function<bool(const ServerInfo&)>& hopeless) {
  connection.start();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ServerInfo info = connection.server_info();
    if (info.ready && complete(info)) return info;
    if (!info.ready && hopeless && hopeless(info)) return info;
    if (std::chrono::steady_clock::now() >= deadline) return info;
    // The connection publishes its state from its own thread; a short poll
    // keeps this free of any lock the mainloop takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace dirudo::platform::linux_backend
