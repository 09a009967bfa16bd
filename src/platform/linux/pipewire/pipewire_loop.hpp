// The process's PipeWire client side: one thread loop and one context, made
// on first use and never destroyed, through which every video stream
// connects (each on a connection of its own). Because the loop never stops,
// ending a stream never joins a thread: it takes the loop's lock, which the
// loop thread holds only while it dispatches (its sockets are non-blocking,
// so it never waits for a server with the lock held), and returns. The one
// wait left is libpipewire's own: destroying a stream waits for the
// context's data thread to take the stream's node out of the graph, and
// that thread only runs the graph, never waiting for a server either.
#pragma once

#include <string>

struct pw_context;
struct pw_thread_loop;

namespace dirudo::platform::linux_backend {

class PipewireLoop {
 public:
  // The process's loop, started on first use; null, with the reason in
  // `why`, when PipeWire's client library cannot set itself up here (its
  // modules missing, no thread).
  static PipewireLoop* process_loop(std::string& why);

  // Runs `task` on the calling thread under the loop's lock (the lock is
  // recursive, so the loop thread may call it too). `task` must not block.
  template <class F>
  auto locked(F&& task) {
    Lock lock(*this);
    return task(context_);
  }

  pw_thread_loop* thread_loop() const { return loop_; }

 private:
  class Lock {
   public:
    explicit Lock(PipewireLoop& loop);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PipewireLoop& loop_;
  };

  PipewireLoop(pw_thread_loop* loop, pw_context* context) : loop_(loop), context_(context) {}

  pw_thread_loop* const loop_;
  pw_context* const context_;
};

}  // namespace dirudo::platform::linux_backend
