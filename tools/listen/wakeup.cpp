#include "wakeup.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dirudo::listen {

Wakeup::Wakeup() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  signals_fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  nudge_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signals_fd_ < 0 || nudge_fd_ < 0) {
    const std::string reason = std::strerror(errno);
    if (signals_fd_ >= 0) close(signals_fd_);
    if (nudge_fd_ >= 0) close(nudge_fd_);
    throw std::runtime_error("cannot wait for signals: " + reason);
  }
}

Wakeup::~Wakeup() {
  close(signals_fd_);
  close(nudge_fd_);
}

void Wakeup::nudge() {
  // A full counter already means "wake up"; nothing to do when it fails.
  const eventfd_t one = 1;
  [[maybe_unused]] const ssize_t n = write(nudge_fd_, &one, sizeof one);
}

Wake Wakeup::wait(std::optional<std::chrono::milliseconds> limit) {
  pollfd fds[2] = {{signals_fd_, POLLIN, 0}, {nudge_fd_, POLLIN, 0}};
  if (poll(fds, 2, limit ? static_cast<int>(limit->count()) : -1) <= 0) return Wake::Timeout;
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info;
    if (read(signals_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      return Wake::Signal;
    }
  }
  if (fds[1].revents & POLLIN) {
    eventfd_t count = 0;
    [[maybe_unused]] const ssize_t n = read(nudge_fd_, &count, sizeof count);
    return Wake::Nudge;
  }
  return Wake::Timeout;
}

}  // namespace dirudo::listen
