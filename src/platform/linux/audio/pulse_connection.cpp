/*
 * Drives a libpulse context through two mainloop events made in start(): a timer that connects and
 * reconnects, and an eventfd that runs posted tasks. A context that becomes ready subscribes to
 * changes and asks for the server's defaults; the replies gather in pending_info_, are copied to
 * info_ for other threads, and then go to the observers. A lost context is set aside, the
 * observers are told, and the timer is armed again. Context and observers are touched under the
 * mainloop lock, so other threads come in through post() or locked().
 */
#include "platform/linux/audio/pulse_connection.hpp"

#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/tsan_suppressions.hpp"
#include "support/fatal.hpp"
#include "support/host_signals.hpp"

#if defined(__SANITIZE_THREAD__)
// Here, in the file every user of the backend links, so that the linker
// always keeps it (see tsan_suppressions.hpp).
extern "C" const char* __tsan_default_suppressions() {
  // libdbus (under libatspi and the window frames' calls) takes its own
  // locks in orders of its own on the accessibility worker's thread; GIO's
  // GDBus worker thread takes the messages KWin's window source sends
  // through GLib's own locks, which the sanitizer cannot see either.
  return "race:libpulsecommon\nrace:libpulse.so\nrace:libglib-2.0.so\nrace:libgio-2.0.so\n"
         "deadlock:libdbus-1.so\n";
}
#endif

namespace dirudo::platform::linux_backend {

// on_sink_reply() uses this to decide whether anything is worth publishing. A field added to
// ServerInfo but not compared here could change without the observers hearing of it.
bool operator==(const ServerInfo& a, const ServerInfo& b) {
  auto same_spec = [](const std::optional<pa_sample_spec>& x,
                      const std::optional<pa_sample_spec>& y) {
    // Past this check both specs are set or both are empty, so y can be read whenever x holds a
    // value.
    if (x.has_value() != y.has_value()) return false;
    return !x || pa_sample_spec_equal(&*x, &*y) != 0;
  };
  return a.ready == b.ready && a.generation == b.generation &&
         a.failed_attempts == b.failed_attempts &&
         a.own_client_index == b.own_client_index && a.server_name == b.server_name &&
         a.default_sink == b.default_sink && a.default_source == b.default_source &&
         same_spec(a.default_sink_spec, b.default_sink_spec) &&
         same_spec(a.default_source_spec, b.default_source_spec) &&
         a.default_sink_monitor == b.default_sink_monitor;
}

namespace {

// on_subscription() itself acts on sink, source and server events; the other facilities are there
// for the observers. The cast is needed because or-ing the enumerators gives an integer.
constexpr pa_subscription_mask_t kSubscriptionMask = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
    PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CLIENT |
    PA_SUBSCRIPTION_MASK_SERVER);

// Replies are only wanted for their callbacks.
void forget(pa_operation* operation) {
  // Letting go of the reference does not cancel the request, and its callback still comes. Null
  // means the request was not sent.
  if (operation) pa_operation_unref(operation);
}

}  // namespace

std::shared_ptr<PulseConnection> PulseConnection::process_connection() {
  // Never destroyed: its thread serves the process until it exits.
  static auto* const connection = new std::shared_ptr<PulseConnection>(
      std::make_shared<PulseConnection>());
  return *connection;
}

// The mainloop must exist before its api is read, so the members' order in the header matters. No
// thread runs and no event exists until start().
PulseConnection::PulseConnection(Options options)
    : options_(std::move(options)),
      mainloop_(pa_threaded_mainloop_new()),
      api_(mainloop_ ? pa_threaded_mainloop_get_api(mainloop_) : nullptr),
      next_delay_(options_.first_retry) {
  if (!mainloop_) support::fatal("the sound server's mainloop could not be made");
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) support::fatal("the sound server's mainloop could not be made");
}

// Works for a connection that was never started too: the events and contexts are then null and the
// thread is not stopped.
PulseConnection::~PulseConnection() {
  bool running = false;
  {
    // The thread may not have been started; the lock works either way.
    pa_threaded_mainloop_lock(mainloop_);
    // start() makes the wake event, so it tells whether there is a thread to stop. It has to be
    // read before it is cleared below.
    running = wake_event_ != nullptr;
    // Posted tasks may release what they hold only on this thread.
    run_posted();
    // Comes after the posted tasks, so that they still get the context if it is ready.
    drop_context();
    if (failed_context_) pa_context_unref(failed_context_);
    failed_context_ = nullptr;
    if (retry_event_) api_->time_free(retry_event_);
    if (wake_event_) api_->io_free(wake_event_);
    retry_event_ = nullptr;
    wake_event_ = nullptr;
    pa_threaded_mainloop_unlock(mainloop_);
  }
  // Stopping joins the thread, which needs the mainloop lock to finish its round; doing this with
  // the lock held would deadlock.
  if (running) pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
  close(wake_fd_);
}

// On the mainloop thread the lock is already held during dispatch, and libpulse does not allow
// taking it there. taken_ remembers the choice so that the destructor undoes exactly what was
// done.
PulseConnection::Lock::Lock(PulseConnection& c)
    : c_(c), taken_(!pa_threaded_mainloop_in_thread(c.mainloop_)) {
  if (taken_) pa_threaded_mainloop_lock(c_.mainloop_);
}

PulseConnection::Lock::~Lock() {
  if (taken_) pa_threaded_mainloop_unlock(c_.mainloop_);
}

bool PulseConnection::in_mainloop_thread() const {
  return pa_threaded_mainloop_in_thread(mainloop_) != 0;
}

void PulseConnection::start() {
  std::call_once(started_, [this] {
    // Before the thread runs, the events can be made without the lock.
    wake_event_ = api_->io_new(api_, wake_fd_, PA_IO_EVENT_INPUT, &wake_callback, this);
    struct timeval now{};
    // Due at once, so the first connect attempt runs on the new thread and not in the caller.
    retry_event_ = api_->time_new(api_, pa_gettimeofday(&now), &retry_callback, this);
    // The mainloop thread must never take the host's signals.
    const support::HostSignalsBlocked inherited_by_the_thread;
    if (pa_threaded_mainloop_start(mainloop_) < 0) support::fatal(support::kSpawnFailedText);
  });
}

void PulseConnection::post(Task task) {
  {
    // The task is queued before the eventfd is written, so a woken reader finds it. Tasks posted
    // before start() wait in the queue, and the counter stays readable until the wake event
    // exists.
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  // Non-blocking: a full counter still wakes the reader.
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

// Drains the counter first and takes the queue second. A task posted in between is either taken
// now or leaves the counter set for another round; the other order could lose its wake-up. Three
// posts may arrive as one count of 3 and run in one round.
void PulseConnection::run_posted() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t drained = read(wake_fd_, &count, sizeof count);
  std::deque<Task> tasks;
  {
    // Swapped out so that tasks run without posted_mutex_ and may post again; what they post waits
    // for the next round.
    std::lock_guard lock(posted_mutex_);
    tasks.swap(posted_);
  }
  for (Task& task : tasks) task(ready_context());
}

// Mainloop lock held. Null also while a context is still connecting, so callers never get one that
// cannot take requests yet.
pa_context* PulseConnection::ready_context() const {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return nullptr;
  return context_;
}

ServerInfo PulseConnection::server_info() const {
  std::lock_guard lock(info_mutex_);
  return info_;
}

void PulseConnection::add_observer(std::shared_ptr<PulseObserver> observer) {
  auto add = [this, observer = std::move(observer)](pa_context* ready) {
    observers_.push_back(observer);
    // Catches the newcomer up with a connection that is already ready. Otherwise on_state() tells
    // it later. The defaults may still be empty here if the server has not answered yet.
    if (ready) {
      observer->on_ready(ready);
      observer->on_server_info(server_info());
    }
  };
  if (in_mainloop_thread()) {
    add(ready_context());
  } else {
    post(std::move(add));
  }
}

// From another thread the observer may still be called until the posted task runs; the captured
// pointer keeps it alive until then.
void PulseConnection::remove_observer(const std::shared_ptr<PulseObserver>& observer) {
  auto remove = [this, observer](pa_context*) {
    std::erase(observers_, observer);
  };
  if (in_mainloop_thread()) {
    remove(nullptr);
  } else {
    post(std::move(remove));
  }
}

template <class Call>
void PulseConnection::notify(Call call) {
  // An observer may add or remove observers while it is told.
  const auto observers = observers_;
  // Goes over a copy of the list: an observer removed during the round is still told in it, and
  // one added is not.
  for (const auto& observer : observers) call(*observer);
}

// ---- connecting ------------------------------------------------------------

void PulseConnection::connect_now() {
  if (failed_context_) {
    pa_context_unref(failed_context_);
    failed_context_ = nullptr;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options_.client_name.c_str());
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "dirudo");
  context_ = pa_context_new_with_proplist(api_, options_.client_name.c_str(), props);
  // The context has its own copy of the properties.
  pa_proplist_free(props);
  if (!context_) {
    publish_failure();
    schedule_retry();
    return;
  }
  // Set before connecting, so that no change of state is missed.
  pa_context_set_state_callback(context_, &state_callback, this);
  // A library never starts a sound server of its own.
  const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
  if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    drop_context();
    publish_failure();
    schedule_retry();
  }
}

void PulseConnection::drop_context() {
  if (!context_) return;
  // The callbacks go first, because disconnecting changes the state and would otherwise enter
  // on_state() and schedule a retry.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Arms the one timer again and doubles the delay for the next failure. With the default options
// the waits are 100, 200, 400, 800, 1600 and then 2000 ms each time, until a ready context resets
// them.
void PulseConnection::schedule_retry() {
  struct timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(next_delay_.count()) * PA_USEC_PER_MSEC);
  api_->time_restart(retry_event_, &when);
  next_delay_ = std::min(next_delay_ * 2, options_.max_retry);
}

void PulseConnection::on_state() {
  switch (pa_context_get_state(context_)) {
    case PA_CONTEXT_READY: {
      next_delay_ = options_.first_retry;
      pa_context_set_subscribe_callback(context_, &subscription_callback, this);
      forget(pa_context_subscribe(context_, kSubscriptionMask, nullptr, nullptr));
      ServerInfo info;
      {
        std::lock_guard lock(info_mutex_);
        // Failures keep the generation, so it grows only here: ready gives 1, a loss leaves 1, the
        // next ready gives 2. failed_attempts starts again at 0.
        info.generation = info_.generation + 1;
      }
      info.ready = true;
      info.own_client_index = pa_context_get_index(context_);
      // Starts from a blank state, so no default of an earlier connection is carried into this
      // one.
      pending_info_ = info;
      // Published before the observers are told, so that server_info() already says ready inside
      // on_ready().
      publish(info);
      pa_context* ready = context_;
      notify([ready](PulseObserver& o) { o.on_ready(ready); });
      request_server_info();
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
      // Freeing a context inside its own callback is not safe; the retry
      // frees it.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      failed_context_ = context_;
      // Cleared before the observers hear of the loss, so that ready_context() gives them null and
      // not the dead context.
      context_ = nullptr;
      publish_failure();
      notify([](PulseObserver& o) { o.on_lost(); });
      schedule_retry();
      break;
    }
    default:
      break;
  }
}

// Everything but the two counters falls back to its default: not ready, no devices, an invalid
// client index.
void PulseConnection::publish_failure() {
  std::lock_guard lock(info_mutex_);
  ServerInfo failed;
  failed.generation = info_.generation;
  failed.failed_attempts = info_.failed_attempts + 1;
  info_ = std::move(failed);
}

void PulseConnection::publish(ServerInfo info) {
  std::lock_guard lock(info_mutex_);
  info_ = std::move(info);
}

// ---- the server's defaults ---------------------------------------------------

void PulseConnection::request_server_info() {
  forget(pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* i, void* self) {
        static_cast<PulseConnection*>(self)->on_server_reply(i);
      },
      this));
}

void PulseConnection::on_server_reply(const pa_server_info* i) {
  // A null reply means the request failed; what is known so far then stays as it is.
  if (!i || !context_) return;
  pending_info_.server_name = i->server_name ? i->server_name : "";
  const std::string sink = i->default_sink_name ? i->default_sink_name : "";
  const std::string source = i->default_source_name ? i->default_source_name : "";
  // A new name drops the old device's format and monitor, so they are never published beside it.
  // With the name unchanged they stay until the device's reply replaces them.
  if (sink != pending_info_.default_sink) {
    pending_info_.default_sink = sink;
    pending_info_.default_sink_spec.reset();
    pending_info_.default_sink_monitor.clear();
  }
  if (source != pending_info_.default_source) {
    pending_info_.default_source = source;
    pending_info_.default_source_spec.reset();
  }
  // Replies come in order, so the device answers follow this one.
  if (!sink.empty()) {
    forget(pa_context_get_sink_info_by_name(
        context_, sink.c_str(),
        [](pa_context*, const pa_sink_info* s, int eol, void* self) {
          // The list callback comes once more with a non-zero eol, at the end or on an error, and
          // then carries no device.
          if (eol == 0) static_cast<PulseConnection*>(self)->on_sink_reply(s);
        },
        this));
  }
  if (!source.empty()) {
    forget(pa_context_get_source_info_by_name(
        context_, source.c_str(),
        [](pa_context*, const pa_source_info* s, int eol, void* self) {
          if (eol == 0) static_cast<PulseConnection*>(self)->on_source_reply(s);
        },
        this));
  }
  // With no default device no reply will follow, so the state is published from here.
  if (sink.empty() && source.empty()) on_sink_reply(nullptr);
}

// Also called with null, just to publish pending_info_. When both defaults change, the sink's
// answer can go out first with the source's format still empty, and the source's answer then
// publishes again.
void PulseConnection::on_sink_reply(const pa_sink_info* s) {
  // The default may have moved on since the question was asked; an answer about another sink must
  // not fill in its format.
  if (s && s->name && pending_info_.default_sink == s->name) {
    pending_info_.default_sink_spec = s->sample_spec;
    pending_info_.default_sink_monitor = s->monitor_source_name ? s->monitor_source_name : "";
  }
  // Sinks and sources report many changes that touch nothing kept here, so an equal result ends
  // without a call to the observers.
  if (server_info() == pending_info_) return;
  publish(pending_info_);
  const ServerInfo info = pending_info_;
  notify([&info](PulseObserver& o) { o.on_server_info(info); });
}

void PulseConnection::on_source_reply(const pa_source_info* s) {
  if (s && s->name && pending_info_.default_source == s->name) {
    pending_info_.default_source_spec = s->sample_spec;
  }
  on_sink_reply(nullptr);
}

void PulseConnection::on_subscription(pa_subscription_event_type_t type, std::uint32_t index) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // A new default, or a change of the default device's format.
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
      (kind == PA_SUBSCRIPTION_EVENT_CHANGE &&
       (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE))) {
    // Any sink or source that changes leads here, not just the default one; the comparison in
    // on_sink_reply() filters out the rest. The answer arrives later, so observers get on_event()
    // before any on_server_info() it causes.
    request_server_info();
  }
  pa_context* c = context_;
  notify([c, type, index](PulseObserver& o) { o.on_event(c, type, index); });
}

// ---- callbacks ---------------------------------------------------------------

void PulseConnection::state_callback(pa_context* c, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // Calls from a context that is no longer the current one are ignored, as on_state() reads
  // context_ and not c.
  if (c == connection->context_) connection->on_state();
}

void PulseConnection::subscription_callback(pa_context* c, pa_subscription_event_type_t type,
                                            std::uint32_t index, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  if (c == connection->context_) connection->on_subscription(type, index);
}

void PulseConnection::retry_callback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                     void* self) {
  static_cast<PulseConnection*>(self)->connect_now();
}

void PulseConnection::wake_callback(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                                    void* self) {
  // The event fires as long as the eventfd is readable, so run_posted() has to drain it or the
  // loop would spin.
  static_cast<PulseConnection*>(self)->run_posted();
}

}  // namespace dirudo::platform::linux_backend
