// What a window source's thread and its readers share: the last window list
// the thread published (immutable, so reading it never waits for the
// thread, let alone for the server), and the stop signal the other way.
// Both sides hold it by shared_ptr; the source's destructor stops the
// thread and returns without waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
  // Whether the list was read (note_read) within `within`: a thread that
  // polls for what no event tells polls only while someone reads.
  bool read_within(std::chrono::steady_clock::duration within) const;
  // Readable once a reader came back after the list went unread for
  // kReadersAway; drain_readers_back() empties it.
  int readers_back_fd() const { return back_[0]; }
  void drain_readers_back();

  // ---- the readers' side
  std::shared_ptr<const WindowSnapshot> latest() const;
  // Waits (bounded) for the first publication; true once there is one.
  bool wait_for_first(std::chrono::milliseconds limit) const;
  // The list, or nothing while the source cannot list; a read (note_read).
  // Only the first read of either kind waits, at most kFirstListWait, for
  // the thread's first list: a server that never answers costs one wait,
  // not one per read, and a fresh source does not report an empty desktop.
  std::optional<std::vector<SourceWindow>> read_windows();
  // Why there is no list; empty while there is one. Not a read: asking
  // whether windows can be listed keeps no refresh going.
  std::string unavailable_reason();
  void stop();
  // A reader read the list now.
  void note_read();

  // How long unread the list counts as nobody's.
  static constexpr std::chrono::seconds kReadersAway{10};
  // A fresh source has its first list within a round trip or two.
  static constexpr std::chrono::milliseconds kFirstListWait{1000};

 private:
  void set(std::shared_ptr<const WindowSnapshot> next);
  void wait_for_first_once();

  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  std::shared_ptr<const WindowSnapshot> latest_;
  bool first_published_ = false;
  std::atomic<bool> first_waited_{false};
  std::atomic<bool> stopping_{false};
  std::mutex socket_mutex_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};
  int back_[2] = {-1, -1};
  // steady_clock's count at the last note_read; 0: never.
  std::atomic<std::int64_t> last_read_{0};
};

}  // namespace dirudo::platform::linux_backend
