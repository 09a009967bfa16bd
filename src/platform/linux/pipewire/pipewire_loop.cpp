/*
 * Sets up PipeWire's client side once for the process and hands the same loop to each caller. The
 * first call does the work in order: library, thread loop, context, and only then the thread. The
 * nested lock type wraps the loop's lock, so that work on the context excludes the loop thread.
 */
#include "platform/linux/pipewire/pipewire_loop.hpp"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "support/host_signals.hpp"

namespace dirudo::platform::linux_backend {

namespace {

struct Made {
  PipewireLoop* loop = nullptr;
  std::string why;
};

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

PipewireLoop* PipewireLoop::process_loop(std::string& why) {
  // A static local is initialised once even when threads race here. A failure is kept as well:
  // later calls get the same reason and try nothing again.
  static const Made made = []() -> Made {
    pw_init(nullptr, nullptr);
    // Both the loop's thread and the context's data thread must never take
    // the host's signals.
    const support::HostSignalsBlocked inherited_by_the_threads;
    pw_thread_loop* loop = pw_thread_loop_new("dirudo-pipewire", nullptr);
    if (loop == nullptr) return {nullptr, errno_text("PipeWire's thread loop could not be made")};
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (context == nullptr) {
      // The text is made before the clean-up, since the destroy call may change errno.
      const std::string text =
          errno_text("PipeWire's client context could not be made (libpipewire-0.3-modules)");
      pw_thread_loop_destroy(loop);
      return {nullptr, text};
    }
    if (pw_thread_loop_start(loop) < 0) {
      const std::string text = errno_text("PipeWire's thread loop could not start");
      // The context goes first because it was made on this loop.
      pw_context_destroy(context);
      pw_thread_loop_destroy(loop);
      return {nullptr, text};
    }
    // Never destroyed: its threads serve the process until it exits.
    return {new PipewireLoop(loop, context), {}};
  }();
  if (made.loop == nullptr) why = made.why;
  return made.loop;
}

PipewireLoop::Lock::Lock(PipewireLoop& loop) : loop_(loop) {
  pw_thread_loop_lock(loop_.loop_);
}

PipewireLoop::Lock::~Lock() {
  pw_thread_loop_unlock(loop_.loop_);
}

}  // namespace dirudo::platform::linux_backend
