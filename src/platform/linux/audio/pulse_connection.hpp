// The one connection to the sound server per process: a libpulse context on
// a threaded mainloop, shared by every service of the linux backend. It
// connects lazily (on start()), never spawns a server, and when the server
// goes away it retries from the mainloop with a growing delay, so that no
// caller ever waits for the sound server.
#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dirudo::platform::linux_backend {

// What the server says about itself and its defaults.
struct ServerInfo {
  bool ready = false;
  // Counts the connections that became ready; a new value means a new
  // context (and new indices everywhere).
  std::uint64_t generation = 0;
  // Connect attempts that failed since the connection was last ready: one is
  // enough to tell that no server answers, without waiting for a time limit.
  std::uint64_t failed_attempts = 0;
  // This connection's own client index on the server; PA_INVALID_INDEX when
  // not connected. Streams opened on this connection carry it.
  std::uint32_t own_client_index = PA_INVALID_INDEX;
  std::string server_name;  // "pulseaudio", or "PulseAudio (on PipeWire ...)"
  std::string default_sink;
  std::string default_source;
  // Known once the default device answered; the monitor of the default sink
  // is where what the machine plays can be recorded.
  std::optional<pa_sample_spec> default_sink_spec;
  std::optional<pa_sample_spec> default_source_spec;
  std::string default_sink_monitor;

  friend bool operator==(const ServerInfo& a, const ServerInfo& b);
};

// Told about the connection's life. Every call comes on the mainloop thread
// with the mainloop lock held: copy what is needed and return, never block.
class PulseObserver {
 public:
  virtual ~PulseObserver() = default;
  // The context became ready (first connect or a reconnect).
  virtual void on_ready(pa_context* /*context*/) {}
  // A subscription event: facility and kind in `type`, the object's index.
  virtual void on_event(pa_context* /*context*/, pa_subscription_event_type_t /*type*/,
                        std::uint32_t /*index*/) {}
  // The defaults or their formats changed (also right after a connect).
  virtual void on_server_info(const ServerInfo& /*info*/) {}
  // The context failed or the server went away; a retry is scheduled.
  virtual void on_lost() {}
};

class PulseConnection {
 public:
  struct Options {
    std::string client_name = "dirudo";
    // The server to reach; empty: the usual lookup (PULSE_SERVER, client.conf,
    // the user's runtime directory).
    std::string server;
    std::chrono::milliseconds first_retry{100};
    std::chrono::milliseconds max_retry{2000};
  };

  // The process's connection, made on first use and never destroyed (its
  // mainloop thread lives as long as the process).
  static std::shared_ptr<PulseConnection> process_connection();

  explicit PulseConnection(Options options);
  PulseConnection() : PulseConnection(Options{}) {}
  // Ends the mainloop thread. Only for connections other than the process's,
  // and never from the mainloop thread.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Starts the mainloop thread and the first connect attempt; later calls do
  // nothing. Never waits for the server.
  void start();

  // Runs `task` on the mainloop thread, with the lock held and the context
  // when it is ready (null otherwise). Never waits; tasks run in order.
  using Task = std::function<void(pa_context* ready_context)>;
  void post(Task task);

  // Runs `task` on the calling thread under the mainloop lock (directly when
  // called on the mainloop thread). The lock is only ever held for short
  // dispatches, so this waits briefly at most; `task` must not block.
  template <class F>
  auto locked(F&& task) {
    Lock lock(*this);
    return task(ready_context());
  }

  bool in_mainloop_thread() const;
  pa_threaded_mainloop* mainloop() const { return mainloop_; }

  ServerInfo server_info() const;
  std::uint32_t own_client_index() const { return server_info().own_client_index; }

  // Observers are called until removed; a newly added observer of a ready
  // connection first hears on_ready and on_server_info. Both calls take
  // effect on the mainloop thread (at once when called there).
  void add_observer(std::shared_ptr<PulseObserver> observer);
  void remove_observer(const std::shared_ptr<PulseObserver>& observer);

 private:
  class Lock {
   public:
    explicit Lock(PulseConnection& c);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PulseConnection& c_;
    bool taken_;
  };

  pa_context* ready_context() const;
  void connect_now();
  void schedule_retry();
  // Publishes a not-ready state with one more failed attempt.
  void publish_failure();
  void drop_context();
  void on_state();
  void on_subscription(pa_subscription_event_type_t type, std::uint32_t index);
  void request_server_info();
  void on_server_reply(const pa_server_info* info);
  void on_sink_reply(const pa_sink_info* info);
  void on_source_reply(const pa_source_info* info);
  void publish(ServerInfo info);
  void run_posted();
  template <class Call>
  void notify(Call call);

  static void state_callback(pa_context* c, void* self);
  static void subscription_callback(pa_context* c, pa_subscription_event_type_t type,
                                    std::uint32_t index, void* self);
  static void retry_callback(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                             void* self);
  static void wake_callback(pa_mainloop_api* api, pa_io_event* e, int fd,
                            pa_io_event_flags_t flags, void* self);

  const Options options_;
  pa_threaded_mainloop* const mainloop_;
  pa_mainloop_api* const api_;
  std::once_flag started_;
  int wake_fd_ = -1;

  // Mainloop thread only.
  pa_io_event* wake_event_ = nullptr;
  pa_time_event* retry_event_ = nullptr;
  pa_context* context_ = nullptr;
  pa_context* failed_context_ = nullptr;
  std::chrono::milliseconds next_delay_;
  ServerInfo pending_info_;
  std::vector<std::shared_ptr<PulseObserver>> observers_;

  mutable std::mutex posted_mutex_;
  std::deque<Task> posted_;

  mutable std::mutex info_mutex_;
  ServerInfo info_;
};

}  // namespace dirudo::platform::linux_backend
