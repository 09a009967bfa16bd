// One connection to sway's IPC socket, used by one thread. Each message is
// the magic "i3-ipc", the payload's length and the message's type (32 bits
// each, in the machine's byte order), then the JSON payload. A reply has
// its request's type; an event has the top bit set. Every wait for sway is
// bounded by a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dirudo::platform::linux_backend {

class SwayIpcConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr std::uint32_t kSubscribe = 2;
  static constexpr std::uint32_t kGetTree = 4;
  static constexpr std::uint32_t kEventBit = 0x80000000u;
  // A tree this large is not sway's: the connection is dropped instead.
  static constexpr std::size_t kLongestPayload = 64u << 20;

  // Takes a connected non-blocking socket, closed on destruction.
  explicit SwayIpcConnection(int fd) : fd_(fd) {}
  ~SwayIpcConnection();
  SwayIpcConnection(const SwayIpcConnection&) = delete;
  SwayIpcConnection& operator=(const SwayIpcConnection&) = delete;

  int fd() const { return fd_; }

  // Sends a request and waits until `deadline` for its reply, counting the
  // events that come first. Nothing when the socket closed, failed or the
  // deadline passed; error() then says which.
  std::optional<std::string> request(std::uint32_t type, std::string_view payload,
                                     Deadline deadline);
  // Reads what has come, without waiting; false when the socket has closed
  // or failed.
  bool read_available();
  // The events read since the last call.
  std::size_t take_events();
  // Why the last call failed ("closed the connection", "does not answer").
  const std::string& error() const { return error_; }

 private:
  enum class Fill : std::uint8_t { Read, Nothing, Closed };
  Fill fill();
  bool send_all(std::string_view bytes, Deadline deadline);
  // Takes complete messages off the buffer: events are counted, a reply of
  // `type` is returned.
  std::optional<std::string> take_reply(std::uint32_t type);

  int fd_;
  std::string in_;
  std::size_t events_ = 0;
  std::string error_;
};

}  // namespace dirudo::platform::linux_backend
