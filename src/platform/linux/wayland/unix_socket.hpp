// Connecting to a server's Unix socket without waiting: a local socket
// answers or refuses at once, and one whose backlog is full (a server that
// has stopped accepting) is refused here rather than waited for.
#pragma once

#include <string>

namespace dirudo::platform::linux_backend {

struct UnixConnection {
  int fd = -1;        // non-blocking, close-on-exec; -1 when refused
  std::string error;  // why not, in the system's words
};

UnixConnection connect_unix_socket(const std::string& path);

}  // namespace dirudo::platform::linux_backend
