#include "platform/linux/accessibility/atspi_worker.hpp"

#include <atspi/atspi.h>

#include <thread>

#include "platform/linux/accessibility/atspi_bus_presence.hpp"
#include "platform/linux/accessibility/atspi_gtk4_guard.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "support/host_signals.hpp"

namespace dirudo::platform::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

// Runs whatever libatspi's connection has queued, without waiting.
void dispatch_pending(GMainContext* context) {
  if (context == nullptr) return;
  for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
  }
}

}  // namespace

AtspiWorker& AtspiWorker::process_worker() {
  // Never destroyed: its thread may still be inside a call at exit.
  static AtspiWorker* const worker = new AtspiWorker();
  return *worker;
}

AtspiWorker::AtspiWorker() {
  support::HostSignalsBlocked blocked;
  std::thread([this] { serve(); }).detach();
}

bool AtspiWorker::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (tried_ && !usable_) return false;
  if (busy_since_ && Clock::now() - *busy_since_ > kTaskLimit) return false;
  tasks_.push_back(std::move(task));
  wake_locked();
  return true;
}

void AtspiWorker::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Without a bus nothing was ever made that would need releasing.
  if (tried_ && !usable_) return;
  tasks_.push_back(std::move(task));
  wake_locked();
}

std::string AtspiWorker::unavailable_reason() const {
  std::lock_guard lock(mutex_);
  return reason_.empty() ? registry_reason_ : reason_;
}

void AtspiWorker::set_registry_reason(std::string reason) {
  std::lock_guard lock(mutex_);
  registry_reason_ = std::move(reason);
}

bool AtspiWorker::wait_connected(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  connected_.wait_for(lock, limit, [this] { return tried_; });
  return usable_;
}

AtspiCallCounts AtspiWorker::counts() const {
  return {made_.load(std::memory_order_relaxed), refused_.load(std::memory_order_relaxed),
          timed_out_.load(std::memory_order_relaxed), trips_.load(std::memory_order_relaxed)};
}

void AtspiWorker::connect() {
  std::string reason = accessibility_bus_absence();
  if (reason.empty()) {
    int status = 0;
    {
      // atspi_init looks for the accessibility bus on the X root window too,
      // opening a display of its own.
      std::lock_guard opening(x_opening_lock());
      guard_libatspi_from_gtk4();
      status = atspi_init();
    }
    if (status == 2) {
      reason = "no accessibility bus: libatspi could not reach it (is at-spi2-core installed "
               "and the session bus running?)";
    } else {
      // No app gets the longer allowance libatspi gives apps it has just
      // met: a starting app is as able to hang a pass as any other.
      atspi_set_timeout(static_cast<gint>(kCallTimeout.count()), -1);
    }
  }
  std::lock_guard lock(mutex_);
  tried_ = true;
  usable_ = reason.empty();
  reason_ = std::move(reason);
  if (!usable_) tasks_.clear();
  connected_.notify_all();
}

void AtspiWorker::serve() {
  {
    std::lock_guard lock(mutex_);
    busy_since_ = Clock::now();
  }
  connect();
  // Without a bus every task is refused: the thread has nothing to do.
  if (!wait_connected(std::chrono::milliseconds(0))) return;
  // libatspi's connection dispatches on a context of this thread's own,
  // which nothing else iterates. atspi_init attaches it to the default
  // context; it is moved here before any task runs.
  GMainContext* context = g_main_context_new();
  atspi_set_main_context(context);
  // Sources made on this thread (the tree cache's timer) go there too.
  g_main_context_push_thread_default(context);
  {
    std::lock_guard lock(mutex_);
    context_ = context;
    thread_ = std::this_thread::get_id();
    busy_since_.reset();
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_since_ = Clock::now();
      }
    }
    if (!task) {
      // Sleeps until libatspi's connection has something (the apps' events
      // keep the tree cache current), a timer is due, or a task is queued.
      g_main_context_iteration(context, TRUE);
      continue;
    }
    task();
    task = nullptr;  // what it held is released here, on this thread
    dispatch_pending(context);
    std::lock_guard lock(mutex_);
    busy_since_.reset();
  }
}

void AtspiWorker::wake_locked() {
  // The worker itself (releasing what a task held) looks at the queue
  // before it sleeps again.
  if (context_ != nullptr && std::this_thread::get_id() != thread_) {
    g_main_context_wakeup(context_);
  }
}

}  // namespace dirudo::platform::linux_backend
