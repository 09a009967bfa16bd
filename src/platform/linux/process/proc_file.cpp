/*
 * Reads a file to its end in pieces of up to 4096 bytes, as many /proc files give their size as
 * zero.
 */
#include "platform/linux/process/proc_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dirudo::platform::linux_backend {

std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // EINTR falls through to another read; any other error drops the text so far, so half a file
      // is not returned.
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return text;
}

}  // namespace dirudo::platform::linux_backend
