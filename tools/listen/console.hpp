// dirudo-listen's output: event lines on standard output, notices and the
// recording status line on standard error. One lock keeps a status line
// from being torn by an event printed from a library thread.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace dirudo::listen {

class Console {
 public:
  // `status_allowed`: standard error is a terminal, so a line may be redrawn
  // in place.
  Console(std::FILE* events, std::FILE* notices, bool status_allowed);

  // Prints one event (a line or a few) that `render` makes under the lock,
  // so that lines stamped with their time come out in time order; flushed
  // at once for pipes.
  void event(const std::function<std::string()>& render);
  // The reader of the event stream has gone (a closed pipe).
  bool events_closed() const;
  // A line of its own on the notice stream.
  void notice(const std::string& text);
  // Draws or replaces the status line, cut to `columns` - 1 characters so it
  // never wraps; ignored when not allowed.
  void status(const std::string& line, std::size_t columns);
  void clear_status();

 private:
  void erase_status_locked();
  void draw_status_locked();

  std::mutex mutex_;
  std::FILE* events_;
  std::FILE* notices_;
  bool status_allowed_;
  std::atomic<bool> events_closed_{false};
  std::string status_;  // what is on screen now; empty: nothing
};

}  // namespace dirudo::listen
