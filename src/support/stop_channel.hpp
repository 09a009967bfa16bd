// The one-slot stop channel that owns every per-meeting thread. The thread
// waits on the StopReceiver with a time-out: a time-out means "do your periodic
// work", a signal or a disconnection means "end". Releasing the StopHandle
// (explicitly, by replacing it, or by destroying it) places one signal if the
// slot is free and then disconnects, so the waiting thread ends at once.
#pragma once

#include <utility>

#include "support/channel.hpp"
#include "support/clock.hpp"

namespace dirudo::support {

struct StopSignal {};

class StopHandle {
 public:
  StopHandle() = default;
  explicit StopHandle(Sender<StopSignal> sender) : sender_(std::move(sender)) {}
  StopHandle(StopHandle&&) noexcept = default;
  StopHandle& operator=(StopHandle&& other) noexcept {
    if (this != &other) {
      release();
      sender_ = std::move(other.sender_);
    }
    return *this;
  }
  StopHandle(const StopHandle&) = delete;
  StopHandle& operator=(const StopHandle&) = delete;
  ~StopHandle() { release(); }

  void release() {
    if (!sender_) return;
    sender_.try_send(StopSignal{});  // a full slot already carries a signal
    sender_.release();
  }

  bool active() const noexcept { return static_cast<bool>(sender_); }

 private:
  Sender<StopSignal> sender_;
};

class StopReceiver {
 public:
  StopReceiver() = default;
  explicit StopReceiver(Receiver<StopSignal> receiver) : receiver_(std::move(receiver)) {}

  // True when the thread must end (signal or disconnection), false when the
  // time-out passed.
  bool wait(const Clock& clock, Duration timeout) {
    return receiver_.recv_timeout(clock, timeout).status != RecvStatus::Timeout;
  }

 private:
  Receiver<StopSignal> receiver_;
};

inline std::pair<StopHandle, StopReceiver> make_stop_channel() {
  auto [sender, receiver] = make_channel<StopSignal>(1);
  return {StopHandle(std::move(sender)), StopReceiver(std::move(receiver))};
}

}  // namespace dirudo::support
