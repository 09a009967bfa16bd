#include "platform/linux/wayland/sway_ipc_connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace dirudo::platform::linux_backend {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::size_t kHeader = kMagic.size() + 8;

int remaining_ms(SwayIpcConnection::Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

}  // namespace

SwayIpcConnection::~SwayIpcConnection() {
  if (fd_ >= 0) close(fd_);
}

bool SwayIpcConnection::send_all(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      error_ = std::string("cannot be written to (") + std::strerror(errno) + ")";
      return false;
    }
    pollfd fd{fd_, POLLOUT, 0};
    const int ms = remaining_ms(deadline);
    if (ms == 0 || poll(&fd, 1, ms) == 0) {
      error_ = "does not answer (it takes no request)";
      return false;
    }
  }
  return true;
}

SwayIpcConnection::Fill SwayIpcConnection::fill() {
  char buffer[65536];
  bool got = false;
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      got = true;
      continue;
    }
    if (n == 0) {
      error_ = "closed the connection";
      return Fill::Closed;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return got ? Fill::Read : Fill::Nothing;
    error_ = std::string("failed (") + std::strerror(errno) + ")";
    return Fill::Closed;
  }
}

std::optional<std::string> SwayIpcConnection::take_reply(std::uint32_t type) {
  while (in_.size() >= kHeader) {
    if (std::string_view(in_).substr(0, kMagic.size()) != kMagic) {
      error_ = "does not speak sway's IPC protocol";
      return std::nullopt;
    }
    std::uint32_t length = 0, message_type = 0;
    std::memcpy(&length, in_.data() + kMagic.size(), 4);
    std::memcpy(&message_type, in_.data() + kMagic.size() + 4, 4);
    if (length > kLongestPayload) {
      error_ = "sent a message too long to be sway's";
      return std::nullopt;
    }
    if (in_.size() < kHeader + length) return std::nullopt;
    std::optional<std::string> reply;
    if (message_type & kEventBit) {
      ++events_;
    } else if (message_type == type) {
      reply = in_.substr(kHeader, length);
    }
    in_.erase(0, kHeader + length);
    if (reply) return reply;
  }
  return std::nullopt;
}

std::optional<std::string> SwayIpcConnection::request(std::uint32_t type, std::string_view payload,
                                                      Deadline deadline) {
  error_.clear();
  std::string message(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  if (!send_all(message, deadline)) return std::nullopt;
  for (;;) {
    if (auto reply = take_reply(type)) return reply;
    if (!error_.empty()) return std::nullopt;
    const Fill filled = fill();
    if (filled == Fill::Closed) return std::nullopt;
    if (filled == Fill::Read) continue;
    pollfd fd{fd_, POLLIN, 0};
    const int ms = remaining_ms(deadline);
    if (ms == 0 || poll(&fd, 1, ms) == 0) {
      error_ = "does not answer";
      return std::nullopt;
    }
  }
}

bool SwayIpcConnection::read_available() {
  error_.clear();
  if (fill() == Fill::Closed) return false;
  // Replies nobody waits for are dropped with the events counted.
  while (take_reply(0)) {
  }
  return error_.empty();
}

std::size_t SwayIpcConnection::take_events() { return std::exchange(events_, 0); }

}  // namespace dirudo::platform::linux_backend
