// A bounded multi-producer, single-consumer channel. Senders never need to
// block (try_send reports a full queue or a gone receiver); the receiver
// blocks, with or without a time-out, and sees the channel as disconnected
// once every sender is gone and the queue is drained. A capacity of 0 makes a
// rendezvous channel: a blocking send completes only when the receiver has
// taken the item.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "support/clock.hpp"

namespace dirudo::support {

enum class TrySend { Sent, Full, Disconnected };
enum class RecvStatus { Item, Timeout, Disconnected };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> item;
};

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  // A rendezvous channel still parks one item while its sender waits.
  std::size_t slots() const { return capacity == 0 ? 1 : capacity; }

  std::mutex mutex;
  std::condition_variable item_or_disconnect;  // receiver waits on this
  std::condition_variable space_or_taken;      // blocking senders wait on this
  std::deque<T> queue;
  const std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::size_t receivers_waiting = 0;
  std::uint64_t pushed = 0;
  std::uint64_t taken = 0;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Never waits. On a rendezvous channel it succeeds only when the receiver
  // is already waiting for an item.
  TrySend try_send(T value) {
    if (!state_) return TrySend::Disconnected;
    auto& s = *state_;
    {
      std::lock_guard lock(s.mutex);
      if (!s.receiver_alive) return TrySend::Disconnected;
      if (s.capacity == 0 ? (s.receivers_waiting == 0 || !s.queue.empty())
                          : s.queue.size() >= s.capacity) {
        return TrySend::Full;
      }
      s.queue.push_back(std::move(value));
      ++s.pushed;
    }
    s.item_or_disconnect.notify_one();
    return TrySend::Sent;
  }

  // Waits for room; on a rendezvous channel also until the receiver took the
  // item. Returns false, dropping the value, when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.space_or_taken.wait(lock, [&] { return !s.receiver_alive || s.queue.size() < s.slots(); });
    if (!s.receiver_alive) return false;
    s.queue.push_back(std::move(value));
    const std::uint64_t ticket = s.pushed++;
    s.item_or_disconnect.notify_one();
    if (s.capacity != 0) return true;
    s.space_or_taken.wait(lock, [&] { return !s.receiver_alive || s.taken > ticket; });
    if (s.taken > ticket) return true;
    s.queue.clear();  // our item is the only one a rendezvous channel holds
    return false;
  }

  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    bool last = false;
    {
      std::lock_guard lock(state->mutex);
      last = --state->senders == 0;
    }
    if (last) state->item_or_disconnect.notify_all();
  }

  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits without time-out; nothing means disconnected.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    ++s.receivers_waiting;
    s.space_or_taken.notify_all();  // a rendezvous try_send may now succeed
    s.item_or_disconnect.wait(lock, [&] { return !s.queue.empty() || s.senders == 0; });
    --s.receivers_waiting;
    return take(s, lock);
  }

  // Waits up to `timeout` of the clock's time.
  Received<T> recv_timeout(const Clock& clock, Duration timeout) {
    if (!state_) return {RecvStatus::Disconnected, std::nullopt};
    auto& s = *state_;
    const auto deadline = std::chrono::steady_clock::now() + clock.to_real(timeout);
    std::unique_lock lock(s.mutex);
    ++s.receivers_waiting;
    s.space_or_taken.notify_all();
    const bool ready = s.item_or_disconnect.wait_until(
        lock, deadline, [&] { return !s.queue.empty() || s.senders == 0; });
    --s.receivers_waiting;
    if (!ready) return {RecvStatus::Timeout, std::nullopt};
    auto item = take(s, lock);
    if (!item) return {RecvStatus::Disconnected, std::nullopt};
    return {RecvStatus::Item, std::move(item)};
  }

  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.queue.empty()) return std::nullopt;
    return take(s, lock);
  }

  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    {
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      state->queue.clear();
    }
    state->space_or_taken.notify_all();
  }

  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  static std::optional<T> take(detail::ChannelState<T>& s, std::unique_lock<std::mutex>& lock) {
    if (s.queue.empty()) return std::nullopt;
    std::optional<T> item(std::move(s.queue.front()));
    s.queue.pop_front();
    ++s.taken;
    lock.unlock();
    s.space_or_taken.notify_all();
    return item;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace dirudo::support
