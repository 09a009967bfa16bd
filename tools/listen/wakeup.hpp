// What the main loop sleeps on: the stop signals (blocked in every thread,
// taken here synchronously), a nudge from the event handler, or a timeout.
// Sleeping until something happens keeps an idle listener off the CPU.
#pragma once

#include <chrono>
#include <optional>

namespace dirudo::listen {

enum class Wake { Timeout, Signal, Nudge };

class Wakeup {
 public:
  // SIGINT and SIGTERM must already be blocked in every thread.
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Never blocks; safe from any thread, also after the main loop has ended.
  void nudge();
  // Without a limit, waits until a signal or a nudge.
  Wake wait(std::optional<std::chrono::milliseconds> limit);

 private:
  int signals_fd_ = -1;
  int nudge_fd_ = -1;
};

}  // namespace dirudo::listen
