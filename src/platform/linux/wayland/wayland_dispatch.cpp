#include "platform/linux/wayland/wayland_dispatch.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace dirudo::platform::linux_backend {

DispatchResult dispatch_once(wl_display* display, std::chrono::milliseconds timeout, int stop_fd) {
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return DispatchResult::Failed;
  }
  const bool unsent = wl_display_flush(display) < 0;
  if (unsent && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return DispatchResult::Failed;
  }
  pollfd fds[2] = {
      {wl_display_get_fd(display), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
      {stop_fd, POLLIN, 0}};
  const int ms =
      timeout.count() < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout.count(), 60'000));
  const int ready = poll(fds, stop_fd >= 0 ? 2 : 1, ms);
  if (ready <= 0 || (fds[1].revents & POLLIN)) {
    wl_display_cancel_read(display);
    if (ready > 0) return DispatchResult::Stopped;
    return ready == 0 || errno == EINTR ? DispatchResult::TimedOut : DispatchResult::Failed;
  }
  if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
    if (wl_display_read_events(display) < 0) return DispatchResult::Failed;
  } else {
    wl_display_cancel_read(display);  // only room to write
  }
  return wl_display_dispatch_pending(display) < 0 ? DispatchResult::Failed
                                                  : DispatchResult::Dispatched;
}

namespace {

void sync_done(void* data, wl_callback* callback, std::uint32_t) {
  *static_cast<bool*>(data) = true;
  wl_callback_destroy(callback);
}

const wl_callback_listener kSyncListener = {sync_done};

}  // namespace

DispatchResult roundtrip(wl_display* display, std::chrono::milliseconds limit, int stop_fd) {
  bool done = false;
  wl_callback* callback = wl_display_sync(display);
  if (!callback) return DispatchResult::Failed;
  wl_callback_add_listener(callback, &kSyncListener, &done);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DispatchResult result =
        left.count() <= 0 ? DispatchResult::TimedOut : dispatch_once(display, left, stop_fd);
    if (result != DispatchResult::Dispatched) {
      // Its answer, should it still come, must not reach `done`.
      if (!done) wl_callback_destroy(callback);
      return result;
    }
  }
  return DispatchResult::Dispatched;
}

std::string wayland_socket_path(const std::string& display, std::string& reason) {
  std::string name = display;
  if (name.empty()) {
    if (const char* env = std::getenv("WAYLAND_DISPLAY")) name = env;
  }
  if (name.empty()) {
    reason = "no Wayland display: WAYLAND_DISPLAY is not set";
    return {};
  }
  if (name.front() == '/') return name;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) {
    reason = "no Wayland display: XDG_RUNTIME_DIR is not set";
    return {};
  }
  return std::string(runtime) + "/" + name;
}

}  // namespace dirudo::platform::linux_backend
