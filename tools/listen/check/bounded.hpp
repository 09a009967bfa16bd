// A probe of a server that may hang, given a limit. Most probes bound their
// own calls; some libraries' calls have no bound of their own (xcb_connect
// reads the server's greeting, a bus connection authenticates), so each probe
// runs on a thread of its own and is given up on at its limit. A probe given
// up on keeps running detached until its call returns or the process exits;
// it only ever writes into state it shares with nobody else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace dirudo::listen::check {

template <class T>
class Bounded {
 public:
  // Starts `probe` at once on its own thread.
  explicit Bounded(std::function<T()> probe) : state_(std::make_shared<State>()) {
    std::thread([state = state_, probe = std::move(probe)]() mutable {
      T result = probe();
      std::lock_guard lock(state->mutex);
      state->result = std::move(result);
      state->done.notify_all();
    }).detach();
  }

  // The probe's answer, or nothing when it has not come by `deadline`.
  std::optional<T> wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->done.wait_until(lock, deadline, [&] { return state_->result.has_value(); });
    return state_->result;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> result;
  };
  std::shared_ptr<State> state_;
};

}  // namespace dirudo::listen::check
