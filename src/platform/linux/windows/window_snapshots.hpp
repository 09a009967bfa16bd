// What a window source's thread and its readers share: the last window list
// the thread published (immutable, so reading it never waits for the
// thread, let alone for the server), and the stop signal the other way.
// Both sides hold it by shared_ptr; the source's destructor stops the
// thread and returns without waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

struct WindowSnapshot {
  bool available = false;
  std::string reason;  // why not available
  std::vector<SourceWindow> windows;
};

class WindowSnapshots {
 public:
  // `opening_reason` stands until the first publication.
  explicit WindowSnapshots(std::string opening_reason);
  ~WindowSnapshots();
  WindowSnapshots(const WindowSnapshots&) = delete;
  WindowSnapshots& operator=(const WindowSnapshots&) = delete;

  // ---- the thread's side
  void publish(std::vector<SourceWindow> windows);
  void publish_unavailable(std::string reason);
  bool stopping() const { return stopping_.load(); }
  // Readable once stop() was called; for the thread's poll.
  int stop_fd() const { return wake_[0]; }
  // The server socket stop() shuts, ending any read on it; set -1 before
  // closing it, so that a reused descriptor is never shut.
  void set_socket(int fd);
  // Waits `duration` unless stopped first; false when stopped.
  bool pause(std::chrono::milliseconds duration) const;

  // ---- the readers' side
  std::shared_ptr<const WindowSnapshot> latest() const;
  // Waits (bounded) for the first publication; true once there is one.
  bool wait_for_first(std::chrono::milliseconds limit) const;
  void stop();

 private:
  void set(std::shared_ptr<const WindowSnapshot> next);

  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  std::shared_ptr<const WindowSnapshot> latest_;
  bool first_published_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex socket_mutex_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};
};

}  // namespace dirudo::platform::linux_backend
