// The one thread that calls libatspi. libatspi keeps process-wide state on
// one D-Bus connection and is not thread-safe, so every call of the process
// runs here, one task at a time, and callers (speaker monitors, which may
// briefly overlap) hand tasks over and wait for each with a limit. No lock
// is held while a task runs: the queue's mutex only guards the hand-over.
//
// The thread connects on its first task: libatspi is initialised only when
// a session bus is there (see atspi_bus_presence.hpp); otherwise, or when
// the bus does not answer, every task is refused at once and
// unavailable_reason() says why. Between tasks it sleeps in its own GLib
// context, which libatspi's connection is attached to: the signals libatspi
// asked the bus for (the apps' events) are handled as they come, and a task
// wakes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/accessibility/atspi_hang_guard.hpp"

typedef struct _GMainContext GMainContext;

namespace dirudo::platform::linux_backend {

// What the calls to apps came to, for tests and benchmarks.
struct AtspiCallCounts {
  std::uint64_t made = 0;       // went out to an app or the bus
  std::uint64_t refused = 0;    // not sent: the app counts as hung
  std::uint64_t timed_out = 0;  // ran into the call timeout
  std::uint64_t tasks = 0;      // trips of a caller to the worker
};

class AtspiWorker {
 public:
  // Every call to an app gives up after this long (libatspi's own default
  // is 800 ms, and 15 s for an app it has just met).
  static constexpr std::chrono::milliseconds kCallTimeout{250};
  // A task makes at most a few calls that can each run into the timeout
  // before the hang guard refuses the rest; a caller waits this long.
  static constexpr std::chrono::milliseconds kTaskLimit = kCallTimeout * 3 + std::chrono::milliseconds(100);

  // The process's worker, started on first use; it serves the process until
  // it exits and is never waited for.
  static AtspiWorker& process_worker();

  // Runs `task` on the worker and returns its result; nothing when the bus
  // is unavailable, when the worker is stuck in an earlier task past its
  // limit, or when this task does not finish within kTaskLimit.
  template <class T>
  std::optional<T> run(std::function<T()> task) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    if (!submit([promise, task = std::move(task)] { promise->set_value(task()); })) {
      return std::nullopt;
    }
    trips_.fetch_add(1, std::memory_order_relaxed);
    if (result.wait_for(kTaskLimit) != std::future_status::ready) return std::nullopt;
    try {
      return result.get();
    } catch (const std::future_error&) {  // dropped unrun: the bus went unusable
      return std::nullopt;
    }
  }

  // Queues `task` without waiting (releasing libatspi objects).
  void post(std::function<void()> task);

  // Empty while the bus is usable or not tried yet.
  std::string unavailable_reason() const;
  // Waits (at most `limit`) until the first connection attempt has ended;
  // whether the bus is usable.
  bool wait_connected(std::chrono::milliseconds limit);

  // Set on the worker when the registry (the list of apps) does not answer,
  // cleared when it does again: the bus may be starting, or stuck.
  void set_registry_reason(std::string reason);

  // Which apps count as hung, for every call of the process: an app that
  // hung one caller's call is refused to the others too. Only on the worker.
  AtspiHangGuard& hang_guard() { return hang_guard_; }

  AtspiCallCounts counts() const;
  // Called on the worker by the calls themselves.
  void count_made() { made_.fetch_add(1, std::memory_order_relaxed); }
  void count_refused() { refused_.fetch_add(1, std::memory_order_relaxed); }
  void count_timed_out() { timed_out_.fetch_add(1, std::memory_order_relaxed); }

 private:
  AtspiWorker();
  bool submit(std::function<void()> task);
  void serve();
  void connect();
  // Ends the worker's sleep (with mutex_ held).
  void wake_locked();

  AtspiHangGuard hang_guard_;  // the worker's own
  mutable std::mutex mutex_;
  // The worker's context, once connected; g_main_context_wakeup is safe
  // from any thread.
  GMainContext* context_ = nullptr;
  std::thread::id thread_;
  std::condition_variable connected_;
  std::deque<std::function<void()>> tasks_;
  bool tried_ = false;
  bool usable_ = false;
  std::string reason_;
  std::string registry_reason_;
  // When the task now running began; unset while idle.
  std::optional<std::chrono::steady_clock::time_point> busy_since_;

  std::atomic<std::uint64_t> made_{0}, refused_{0}, timed_out_{0}, trips_{0};
};

}  // namespace dirudo::platform::linux_backend
