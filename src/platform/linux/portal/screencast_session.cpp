/*
 * Holds the portal dialogue CreateSession, SelectSources, Start and OpenPipeWireRemote, in that
 * order, on a detached thread, and then watches the stream until something ends it. The session
 * object and the thread meet only in Shared: the thread publishes status and stream under its
 * mutex, while the object sends back its wishes through the atomics stopping and last_use. Portal
 * signals are dispatched by iterating Shared's main context, which the thread does in request()
 * and in the last loop of converse(). Whatever the outcome, run() then closes what was opened and
 * takes the stream down.
 */
#include "platform/linux/portal/screencast_session.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/pipewire/video_stream.hpp"
#include "support/spawn.hpp"

namespace dirudo::platform::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// A method call's own answer (not the user's): the portal gives it at once.
constexpr int kCallTimeoutMs = 5000;
// The portal's source types and persist modes.
constexpr std::uint32_t kWindowSource = 2;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The portal's answer codes.
constexpr std::uint32_t kAnswerGranted = 0;
constexpr std::uint32_t kAnswerCancelled = 1;

// A steady clock, so that setting the system's time neither ends a session early nor keeps an
// unused one.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Does nothing but keep the timer alive: being dispatched is enough to make a blocked
// g_main_context_iteration() return.
gboolean keep_going(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

// The result must equal the path the portal itself forms, or the answer's signal never matches the
// subscription. For ":1.42" and "dirudo7_1" it is
// "/org/freedesktop/portal/desktop/request/1_42/dirudo7_1".
std::string portal_request_path(const std::string& unique_name, const std::string& token) {
  std::string sender = unique_name;
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Owned jointly by the session object and its thread, so either may go first. The context is
// released with the last owner, which keeps it valid for the destructor's wakeup even when the
// thread has already finished.
struct ScreenCastSession::Shared {
  // The unused time counts from construction, so a session whose last_frame() is not called ends
  // after unused_end, even with the chooser still up.
  Shared() : context(g_main_context_new()), last_use(now_ns()) {}
  ~Shared() { g_main_context_unref(context); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // Replaces state and text under one lock, so status() cannot pair a new state with an old text.
  // The mutex is not recursive: code that already holds it must assign status directly.
  void set(ScreenCastState state, std::string text = {}) {
    std::lock_guard lock(mutex);
    status = {state, std::move(text)};
  }

  GMainContext* const context;  // the thread's; woken to see `stopping`
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> last_use;
  mutable std::mutex mutex;
  ScreenCastStatus status;                      // under mutex
  std::unique_ptr<PipewireVideoStream> stream;  // under mutex
};

namespace {

// The conversation with the portal, on the session's thread.
class PortalConversation {
 public:
  PortalConversation(std::shared_ptr<ScreenCastSession::Shared> shared, ScreenCastOptions options)
      : shared_(std::move(shared)), options_(std::move(options)) {}

  void run() {
    // GDBus delivers signals to the context that was the thread's default at the time of
    // subscribing, so this must come before any subscription. Otherwise the loops here would wait
    // for answers dispatched elsewhere.
    g_main_context_push_thread_default(shared_->context);
    // Wakes the loop now and then to see whether frames are still wanted.
    GSource* tick = g_timeout_source_new(500);
    g_source_set_callback(tick, keep_going, nullptr, nullptr);
    g_source_attach(tick, shared_->context);
    if (connect()) {
      converse();
      hang_up();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    {
      // The stream ends with the session: its node is the portal's.
      std::unique_ptr<PipewireVideoStream> stream;
      // Declared after the local stream, the lock is released before that stream is destroyed, so
      // the teardown does not hold up callers of status() or last_frame().
      std::lock_guard lock(shared_->mutex);
      stream.swap(shared_->stream);
      // Only a state that is not final is overwritten; Refused, Failed and Ended keep the text
      // that explains them.
      if (shared_->status.state == ScreenCastState::Asking ||
          shared_->status.state == ScreenCastState::Streaming) {
        shared_->status = {ScreenCastState::Ended, "the session was closed"};
      }
    }
    g_main_context_pop_thread_default(shared_->context);
  }

 private:
  struct Answer {
    // The default is neither of the two codes answered() knows, so an answer left unfilled counts
    // as a failure and not as a grant.
    std::uint32_t code = 2;
    VariantPtr results;
  };

  bool fail(const std::string& text) {
    shared_->set(ScreenCastState::Failed, text);
    return false;
  }

  // Why the session should end now, or empty.
  std::string reason_to_end() const {
    if (shared_->stopping.load()) return "the session was closed";
    const auto unused = std::chrono::nanoseconds(now_ns() - shared_->last_use.load());
    // With the default of 10 s, a last request 10.2 s ago ends the session and one 9.8 s ago does
    // not. The waiting loops look again at each tick, so the end can come about half a second
    // late.
    if (unused > options_.unused_end) return "no frame was asked for";
    return {};
  }

  bool connect() {
    std::string failure;
    connection_ = open_session_bus(options_.bus_address, failure);
    if (!connection_) return fail(failure);
    unique_name_ = g_dbus_connection_get_unique_name(connection_);
    return true;
  }

  void hang_up() {
    // Skipped when CreateSession gave no path, or when on_closed() has already heard that the
    // portal dropped the session. The call waits one second at most and its failure is ignored,
    // since the thread is ending anyway.
    if (!session_path_.empty() && !closed_) {
      // Takes the chooser down, or the desktop's sign that a window is
      // shared.
      VariantPtr(g_dbus_connection_call_sync(connection_, kPortalName, session_path_.c_str(),
                                             "org.freedesktop.portal.Session", "Close", nullptr,
                                             nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                                             nullptr));
    }
    if (closed_watch_ != 0) g_dbus_connection_signal_unsubscribe(connection_, closed_watch_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  std::optional<VariantPtr> property(const char* name, std::string& failure) {
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &raw));
    ErrorPtr error(raw);
    if (!reply) {
      failure = error_text(error.get());
      return std::nullopt;
    }
    GVariant* value = nullptr;
    // The "v" format gives a new reference to the inner value, which therefore outlives the reply.
    // Its type is not checked here; callers must do so before reading it.
    g_variant_get(reply.get(), "(v)", &value);
    return VariantPtr(value);
  }

  static void on_answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto* answer = static_cast<std::optional<Answer>*>(data);
    // The first well-formed answer wins. A signal with another signature is ignored, because
    // g_variant_get() below needs exactly this type.
    if (answer->has_value() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
      return;
    }
    Answer a;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &a.code, &results);
    a.results.reset(results);
    *answer = std::move(a);
  }

  // Calls `method` with the arguments `build` makes around its handle
  // token, then waits for the portal's answer on the request's path
  // (subscribed first, so that it cannot be missed). Nothing when the call
  // failed or the session is to end first.
  template <class Build>
  std::optional<Answer> request(const char* method, Build build) {
    // The counter gives each request a path of its own, so a late answer to one cannot be taken
    // for the next. In process 4321 the second request uses "dirudo4321_2".
    const std::string token = "dirudo" + std::to_string(getpid()) + "_" + std::to_string(++count_);
    const std::string path = portal_request_path(unique_name_, token);
    std::optional<Answer> answer;
    const guint watch = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(),
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalConversation::on_answer, &answer, nullptr);
    GError* raw = nullptr;
    // This blocks without running the shared context, so an answer that arrives before the call
    // returns stays queued there until the loop below dispatches it. The call also takes over the
    // floating arguments that build() returns.
    VariantPtr reply(g_dbus_connection_call_sync(
        connection_, kPortalName, kPortalPath, kScreenCast, method, build(token.c_str()),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
    ErrorPtr error(raw);
    if (!reply) {
      g_dbus_connection_signal_unsubscribe(connection_, watch);
      fail(std::string("the ScreenCast portal refused ") + method + ": " +
           error_text(error.get()));
      return std::nullopt;
    }
    while (!answer && reason_to_end().empty()) g_main_context_iteration(shared_->context, TRUE);
    // Needed before returning on either path, as on_answer() writes through a pointer to the local
    // answer.
    g_dbus_connection_signal_unsubscribe(connection_, watch);
    if (!answer) {
      // Takes a chooser still showing down.
      VariantPtr(g_dbus_connection_call_sync(connection_, kPortalName, path.c_str(),
                                             "org.freedesktop.portal.Request", "Close", nullptr,
                                             nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                                             nullptr));
    }
    return answer;
  }

  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, gpointer data) {
    *static_cast<bool*>(data) = true;
  }

  // Finishes the caller's builder, which can take no more entries afterwards. The handle token
  // added here is what makes the portal answer on the path request() has subscribed to. The
  // returned value is floating, and the "@a{sv}" in the caller's g_variant_new() takes it over.
  static GVariant* options_with(const char* token, GVariantBuilder* more) {
    g_variant_builder_add(more, "{sv}", "handle_token", g_variant_new_string(token));
    return g_variant_builder_end(more);
  }

  void converse() {
    std::string failure;
    // This first read also shows whether a portal is there at all, before any session is made.
    const std::optional<VariantPtr> types = property("AvailableSourceTypes", failure);
    if (!types) {
      fail("no ScreenCast portal on the session bus (xdg-desktop-portal and the desktop's "
           "backend): " + failure);
      return;
    }
    // The value is a set of bits: 3 & 2 is 2 and passes, while 1 & 2 is 0 and ends here.
    if (!g_variant_is_of_type(types->get(), G_VARIANT_TYPE_UINT32) ||
        (g_variant_get_uint32(types->get()) & kWindowSource) == 0) {
      fail("the desktop's ScreenCast portal shares no single windows");
      return;
    }
    // Stays 0 when the property cannot be read. The session then still goes ahead, but without
    // persistence or a restore token, so the failure is not reported.
    std::uint32_t version = 0;
    if (const auto v = property("version", failure);
        v && g_variant_is_of_type(v->get(), G_VARIANT_TYPE_UINT32)) {
      version = g_variant_get_uint32(v->get());
    }

    // The session.
    const std::string session_token = "dirudo_session" + std::to_string(getpid());
    std::optional<Answer> answer = request("CreateSession", [&](const char* token) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "session_handle_token",
                            g_variant_new_string(session_token.c_str()));
      return g_variant_new("(@a{sv})", options_with(token, &b));
    });
    if (!answered(answer, "CreateSession")) return;
    const gchar* session = nullptr;
    // The "&s" format borrows the string from the results, and the next request replaces those,
    // hence the copy into session_path_. The path is checked first because the later "o" formats
    // and calls accept only a valid object path.
    if (!g_variant_lookup(answer->results.get(), "session_handle", "&s", &session) ||
        !g_variant_is_object_path(session)) {
      fail("the ScreenCast portal gave no session");
      return;
    }
    session_path_ = session;
    // The address of closed_ is handed to GDBus, so this object must not move once run() has
    // begun. The constructor moves it into the thread's function before that.
    closed_watch_ = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, "org.freedesktop.portal.Session", "Closed",
        session_path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalConversation::on_closed,
        &closed_, nullptr);

    // One window, kept until the user takes the grant back.
    answer = request("SelectSources", [&](const char* token) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kWindowSource));
      g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
      // Older portals are not sent these options; there each session goes without a kept grant.
      if (version >= 4) {
        g_variant_builder_add(&b, "{sv}", "persist_mode",
                              g_variant_new_uint32(kPersistUntilRevoked));
        if (!options_.restore_token.empty()) {
          g_variant_builder_add(&b, "{sv}", "restore_token",
                                g_variant_new_string(options_.restore_token.c_str()));
        }
      }
      return g_variant_new("(o@a{sv})", session_path_.c_str(), options_with(token, &b));
    });
    if (!answered(answer, "SelectSources")) return;

    // The chooser, unless the token's grant is given again.
    answer = request("Start", [&](const char* token) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      return g_variant_new("(os@a{sv})", session_path_.c_str(), "", options_with(token, &b));
    });
    if (!answered(answer, "Start")) return;
    // Only the first stream is used, in line with the "multiple" option set to false above.
    const std::optional<std::uint32_t> node = first_stream(answer->results.get());
    if (!node) {
      fail("the ScreenCast portal started no stream");
      return;
    }
    // The token is passed on before the PipeWire connection is opened, so a failure there does not
    // lose it. The mutex is not held, so the callback may call status().
    if (const gchar* kept = nullptr;
        g_variant_lookup(answer->results.get(), "restore_token", "&s", &kept) && kept &&
        options_.keep_token) {
      options_.keep_token(kept);
    }

    const int fd = open_pipewire_remote();
    if (fd < 0) return;
    {
      // Stream and state change under one lock, so nobody sees Streaming while the stream is still
      // null.
      std::lock_guard lock(shared_->mutex);
      shared_->stream = std::make_unique<PipewireVideoStream>(
          VideoStreamTarget{fd, *node, "dirudo meeting window"});
      shared_->status = {ScreenCastState::Streaming, {}};
    }
    // Each pass checks for a closed session, a reason to end and a finished stream, then blocks
    // until a signal, a wakeup or the tick. A stream that fails by itself is noticed at the next
    // tick.
    while (!closed_) {
      if (const std::string why = reason_to_end(); !why.empty()) {
        shared_->set(ScreenCastState::Ended, why);
        return;
      }
      if (stream_over()) return;
      g_main_context_iteration(shared_->context, TRUE);
    }
    shared_->set(ScreenCastState::Ended, "the desktop ended the sharing (the window closed)");
  }

  // Whether the portal granted; says why not otherwise.
  bool answered(const std::optional<Answer>& answer, const char* method) {
    // No answer has two causes. If the call failed, request() has already set Failed, and the test
    // for Asking keeps that text. Otherwise the wait was cut short and the session becomes Ended.
    // reason_to_end() reads only atomics and options, so it can be called with the mutex held.
    if (!answer) {
      std::lock_guard lock(shared_->mutex);
      if (shared_->status.state == ScreenCastState::Asking) {
        shared_->status = {ScreenCastState::Ended, reason_to_end()};
      }
      return false;
    }
    if (answer->code == kAnswerGranted) return true;
    if (answer->code == kAnswerCancelled) {
      shared_->set(ScreenCastState::Refused, "the user did not share the window");
    } else {
      fail(std::string("the ScreenCast portal's ") + method + " failed (answer " +
           std::to_string(answer->code) + ")");
    }
    return false;
  }

  static std::optional<std::uint32_t> first_stream(GVariant* results) {
    // The lookup gives null for a missing key and for another type alike, so both count as no
    // stream. For streams holding (57, {...}) the result is 57.
    VariantPtr streams(g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (!streams || g_variant_n_children(streams.get()) == 0) return std::nullopt;
    VariantPtr first(g_variant_get_child_value(streams.get(), 0));
    std::uint32_t node = 0;
    g_variant_get_child(first.get(), 0, "u", &node);
    return node;
  }

  // The PipeWire connection the portal opens for this session; -1 when
  // none came (said in the status).
  int open_pipewire_remote() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    GError* raw = nullptr;
    // The plain "a{sv}" format takes the builder itself and ends it, unlike the "@a{sv}" used with
    // options_with().
    VariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        connection_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session_path_.c_str(), &b), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &raw));
    ErrorPtr error(raw);
    if (!reply) {
      if (fds) g_object_unref(fds);
      fail("the ScreenCast portal gave no PipeWire connection: " + error_text(error.get()));
      return -1;
    }
    // The "h" in the reply is an index into the descriptor list sent along with it, not a
    // descriptor. It is checked against the list's length before use.
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    int fd = -1;
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
      // This returns a duplicate, which stays open when the list is released below and closes its
      // own descriptors.
      fd = g_unix_fd_list_get(fds, index, &raw);
      error.reset(raw);
    }
    if (fds) g_object_unref(fds);
    if (fd < 0) fail("the ScreenCast portal gave no PipeWire connection");
    return fd;
  }

  // Whether the stream ended or failed (said in the status).
  bool stream_over() {
    // Held for the whole check, so the status is assigned directly: set() would lock the same
    // mutex again and hang.
    std::lock_guard lock(shared_->mutex);
    if (!shared_->stream) return true;
    const VideoStreamStatus s = shared_->stream->status();
    if (s.state == VideoStreamState::Ended) {
      shared_->status = {ScreenCastState::Ended, "the window's stream ended: " + s.text};
      return true;
    }
    if (s.state == VideoStreamState::Failed) {
      shared_->status = {ScreenCastState::Failed, "the window's stream failed: " + s.text};
      return true;
    }
    return false;
  }

  std::shared_ptr<ScreenCastSession::Shared> shared_;
  ScreenCastOptions options_;
  GDBusConnection* connection_ = nullptr;
  std::string unique_name_;
  std::string session_path_;
  guint closed_watch_ = 0;
  // A plain bool is enough, as on_closed() runs on the session's thread, inside the same
  // iterations that read it.
  bool closed_ = false;
  unsigned count_ = 0;
};

}  // namespace

ScreenCastSession::ScreenCastSession(ScreenCastOptions options)
    : shared_(std::make_shared<Shared>()) {
  // The conversation carries its own reference to Shared, so the thread needs nothing of this
  // object, which may be destroyed while the portal is still being asked.
  support::spawn_detached(
      [conversation = PortalConversation(shared_, std::move(options))]() mutable {
        conversation.run();
      });
}

ScreenCastSession::~ScreenCastSession() {
  // The flag is set before the wakeup; the other way round, the thread could wake, see no reason
  // to end and block again until the next tick. A wakeup sent while it is not blocked still makes
  // its next iteration return at once.
  shared_->stopping.store(true);
  g_main_context_wakeup(shared_->context);
}

ScreenCastStatus ScreenCastSession::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

std::shared_ptr<const VideoFrame> ScreenCastSession::last_frame() {
  // Counted even when there is no stream yet, so polling for frames keeps the chooser up while the
  // user decides.
  shared_->last_use.store(now_ns());
  std::lock_guard lock(shared_->mutex);
  // Null both before Streaming and once run() has taken the stream away at the end.
  return shared_->stream ? shared_->stream->last_frame() : nullptr;
}

}  // namespace dirudo::platform::linux_backend
