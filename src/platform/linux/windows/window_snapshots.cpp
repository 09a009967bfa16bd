#include "platform/linux/windows/window_snapshots.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dirudo::platform::linux_backend {

WindowSnapshots::WindowSnapshots(std::string opening_reason) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  if (pipe2(back_, O_CLOEXEC | O_NONBLOCK) != 0) back_[0] = back_[1] = -1;
  auto initial = std::make_shared<WindowSnapshot>();
  initial->reason = std::move(opening_reason);
  latest_ = std::move(initial);
}

WindowSnapshots::~WindowSnapshots() {
  for (const int fd : {wake_[0], wake_[1], back_[0], back_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void WindowSnapshots::set(std::shared_ptr<const WindowSnapshot> next) {
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(next);
    first_published_ = true;
  }
  published_.notify_all();
}

void WindowSnapshots::publish(std::vector<SourceWindow> windows) {
  auto next = std::make_shared<WindowSnapshot>();
  next->available = true;
  next->windows = std::move(windows);
  set(std::move(next));
}

void WindowSnapshots::publish_unavailable(std::string reason) {
  auto next = std::make_shared<WindowSnapshot>();
  next->reason = std::move(reason);
  set(std::move(next));
}

void WindowSnapshots::set_socket(int fd) {
  std::lock_guard lock(socket_mutex_);
  socket_ = fd;
}

bool WindowSnapshots::pause(std::chrono::milliseconds duration) const {
  if (stopping()) return false;
  if (wake_[0] < 0) {
    // No pipe to be woken by: sleep in short steps instead.
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stopping() && std::chrono::steady_clock::now() < end) {
      poll(nullptr, 0, 50);
    }
    return !stopping();
  }
  // The thread has every signal blocked, so the poll is not cut short.
  pollfd fd{wake_[0], POLLIN, 0};
  poll(&fd, 1, static_cast<int>(duration.count()));
  return !stopping();
}

std::shared_ptr<const WindowSnapshot> WindowSnapshots::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

bool WindowSnapshots::wait_for_first(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return published_.wait_for(lock, limit, [&] { return first_published_; });
}

void WindowSnapshots::wait_for_first_once() {
  if (!first_waited_.exchange(true)) wait_for_first(kFirstListWait);
}

std::optional<std::vector<SourceWindow>> WindowSnapshots::read_windows() {
  wait_for_first_once();
  note_read();
  const std::shared_ptr<const WindowSnapshot> snapshot = latest();
  if (!snapshot->available) return std::nullopt;
  return snapshot->windows;
}

std::string WindowSnapshots::unavailable_reason() {
  wait_for_first_once();
  const std::shared_ptr<const WindowSnapshot> snapshot = latest();
  return snapshot->available ? std::string() : snapshot->reason;
}

void WindowSnapshots::note_read() {
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::int64_t before = last_read_.exchange(now, std::memory_order_relaxed);
  const auto away = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kReadersAway);
  if ((before == 0 || now - before > away.count()) && back_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(back_[1], &byte, 1);
  }
}

bool WindowSnapshots::read_within(std::chrono::steady_clock::duration within) const {
  const std::int64_t last = last_read_.load(std::memory_order_relaxed);
  if (last == 0) return false;
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  return now - last <= within.count();
}

void WindowSnapshots::drain_readers_back() {
  char bytes[64];
  while (back_[0] >= 0 && read(back_[0], bytes, sizeof bytes) > 0) {
  }
}

void WindowSnapshots::stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
  }
  std::lock_guard lock(socket_mutex_);
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

}  // namespace dirudo::platform::linux_backend
