/*
 * Asks the session bus and then the accessibility bus, over GIO's blocking D-Bus calls, what state
 * accessibility is in, and turns the answers into report lines. `probe_accessibility` does all the
 * I/O: it learns the launcher's state, the switches and the bus address from the session bus, then
 * opens a second connection to that address to collect process IDs. Both connections share one
 * deadline and one `timed_out` flag, so a slow early call leaves less time for the later ones.
 * `accessibility_facts` works from the filled state alone and tests causes from the outermost
 * inwards, since an outer failure leaves the inner fields at their defaults.
 */
#include "check/accessibility.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string_view>

#include "platform/linux/accessibility/atspi_bus_presence.hpp"

namespace dirudo::listen::check {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLauncherName = "org.a11y.Bus";

// Unset and empty variables look the same to the callers, which test only for an empty string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A bus connection and a call on it, each call bounded by what is left of
// the probe's limit.
class Bus {
 public:
  // Connecting blocks and does not look at the deadline; only `call` does. `timed_out` is kept as
  // a reference, so the flag must outlive this object.
  Bus(const std::string& address, Clock::time_point deadline, bool& timed_out)
      : deadline_(deadline), timed_out_(timed_out) {
    GError* error = nullptr;
    // The message-bus flag makes GIO send the Hello that a bus daemon expects first from a client;
    // without it, later calls would be refused.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The error belongs to this code, so its text is copied before it is freed.
    if (error != nullptr) {
      error_ = error->message;
      g_error_free(error);
    }
  }
  // The connection was made for this object alone, not taken from GIO's shared ones, so closing it
  // here disturbs nobody else.
  ~Bus() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  // A copy would close and release the same connection a second time.
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  bool ok() const { return connection_ != nullptr; }
  const std::string& error() const { return error_; }

  // The reply, or null (the error's text in `why` when asked, and whether
  // nobody owns the destination in `unowned`).
  GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply_type, std::string* why = nullptr,
                 bool* unowned = nullptr) {
    // The cast drops fractions, so under 1 ms left counts as expired. With a limit of 2000 ms, a
    // first call that took 1500 ms leaves 500 ms for the second.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      timed_out_ = true;
      // GIO would have consumed the floating `parameters`; as no call is made, they are sunk and
      // released here so that they do not leak.
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    GError* error = nullptr;
    // The timeout is above zero thanks to the check before it; GIO would read -1 as its own
    // default timeout.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, destination, path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(left.count()), nullptr, &error);
    if (error != nullptr) {
      // Only GIO's own timeout sets the flag. Other failures leave it as it was, and nothing in
      // this class resets it.
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) timed_out_ = true;
      if (why != nullptr) *why = error->message;
      // `unowned` is written only when the call failed, so the caller sets it to false beforehand.
      if (unowned != nullptr) {
        *unowned = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
      }
      g_error_free(error);
    }
    // The caller owns the reply and must unref it; it is null exactly when the call failed.
    return reply;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  std::string error_;
  Clock::time_point deadline_;
  bool& timed_out_;
};

// Nothing is returned when the key is missing or holds another type than a boolean. GLib writes a
// `gboolean`, which is an int, so the value goes through `raw` and not straight into a `bool`.
std::optional<bool> boolean_in(GVariant* properties, const char* name) {
  bool value = false;
  gboolean raw = FALSE;
  if (g_variant_lookup(properties, name, "b", &raw) == FALSE) return std::nullopt;
  value = raw != FALSE;
  return value;
}

// Settles the launcher's state with up to two questions to the bus daemon: who owns the name, and,
// if that fails, whether the name can be activated. When both fail the state stays Unknown. The
// address and the switches are asked for only when the launcher runs.
void read_launcher(Bus& session, AccessibilityState& state, std::string& address) {
  if (GVariant* owner = session.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetNameOwner",
                                     g_variant_new("(s)", kLauncherName), "(s)")) {
    state.launcher = AccessibilityState::Launcher::Running;
    g_variant_unref(owner);
  } else if (GVariant* names = session.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                            "(as)")) {
    GVariant* list = g_variant_get_child_value(names, 0);
    // The returned array is new, but its strings still belong to `list`. So only the array is
    // freed, and `list` is released after the loop.
    const gchar** all = g_variant_get_strv(list, nullptr);
    // Absent is the starting answer once the list has been read; finding the name in it changes
    // that to Activatable.
    state.launcher = AccessibilityState::Launcher::Absent;
    for (const gchar** n = all; n != nullptr && *n != nullptr; ++n) {
      if (std::string_view(*n) == kLauncherName) state.launcher = AccessibilityState::Launcher::Activatable;
    }
    g_free(static_cast<gpointer>(all));
    g_variant_unref(list);
    g_variant_unref(names);
  }
  // With nobody behind the name the next calls could only fail, as they do not start it.
  if (state.launcher != AccessibilityState::Launcher::Running) return;

  if (GVariant* reply = session.call(kLauncherName, "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                     nullptr, "(s)", &state.bus_error)) {
    const gchar* text = nullptr;
    // `&s` borrows the text from the reply, so it is copied into `address` before the reply is
    // released.
    g_variant_get(reply, "(&s)", &text);
    address = text;
    g_variant_unref(reply);
  }
  // One GetAll brings both switches. If it fails, both stay unset, which means unknown and not
  // off.
  if (GVariant* reply = session.call(kLauncherName, "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                     "GetAll", g_variant_new("(s)", "org.a11y.Status"), "(a{sv})")) {
    GVariant* properties = g_variant_get_child_value(reply, 0);
    state.switch_on = boolean_in(properties, "IsEnabled");
    state.screen_reader_on = boolean_in(properties, "ScreenReaderEnabled");
    g_variant_unref(properties);
    g_variant_unref(reply);
  }
}

// The processes behind the registry's children: each app registered is one
// connection on the accessibility bus.
void read_registered(Bus& bus, AccessibilityState& state) {
  bool unowned = false;
  GVariant* reply = bus.call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                             "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))",
                             &state.bus_error, &unowned);
  if (reply == nullptr) {
    // The registry starts with the first app that registers: none has yet.
    if (unowned) {
      // An empty set says that the registry was asked and has no apps, while an unset one says
      // that it could not be read.
      state.registered.emplace();
      // The failed call has already stored its error text, which is no failure in this case.
      state.bus_error.clear();
    }
    return;
  }
  // A set, because one process can hold several connections: two children that both belong to
  // process 4200 count once.
  std::set<pid_t> pids;
  GVariantIter* children = nullptr;
  g_variant_get(reply, "(a(so))", &children);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  // Both strings are borrowed from the reply, so there is nothing to free per step, and `reply` is
  // released only after the loop.
  while (g_variant_iter_loop(children, "(&s&o)", &name, &path)) {
    // A child whose process cannot be found, for instance because it has just left the bus, is
    // skipped. Once the deadline passes, the remaining calls return at once and the set keeps what
    // was found until then.
    if (GVariant* pid = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)")) {
      guint32 value = 0;
      g_variant_get(pid, "(u)", &value);
      pids.insert(static_cast<pid_t>(value));
      g_variant_unref(pid);
    }
  }
  g_variant_iter_free(children);
  g_variant_unref(reply);
  state.registered = std::move(pids);
  // Also drops an error that GetAddress may have left when the address came from the environment:
  // the bus has been read after all.
  state.bus_error.clear();
}

}  // namespace

// Fills the state step by step and returns at the first step that cannot go on, leaving later
// fields at their defaults.
AccessibilityState probe_accessibility(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  AccessibilityState state;
  state.no_bus = platform::linux_backend::accessibility_bus_absence();
  if (!state.no_bus.empty()) return state;

  // The session bus's address as libdbus would find it, built here so that
  // GIO never falls back to launching a bus of its own.
  std::string session_address = environment("DBUS_SESSION_BUS_ADDRESS");
  // With XDG_RUNTIME_DIR at /run/user/1000 this gives unix:path=/run/user/1000/bus.
  if (session_address.empty()) {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) session_address = "unix:path=" + runtime + "/bus";
  }
  // An address from the environment wins over the launcher's, but the session bus is still asked,
  // for the launcher's state and the switches.
  std::string address = environment("AT_SPI_BUS_ADDRESS");
  if (!session_address.empty()) {
    Bus session(session_address, deadline, state.timed_out);
    if (!session.ok()) {
      state.session_error = session.error();
    } else {
      std::string found;
      read_launcher(session, state, found);
      if (address.empty()) address = found;
    }
  }
  if (address.empty()) return state;
  Bus bus(address, deadline, state.timed_out);
  if (!bus.ok()) {
    state.bus_error = bus.error();
    return state;
  }
  read_registered(bus, state);
  return state;
}

// Gives one line when the bus is unusable, as the switch would then say nothing useful, and two
// otherwise. The order of the tests matters: `registered` is also unset when the launcher is
// absent or merely startable, so those cases are told apart first.
std::vector<Fact> accessibility_facts(const AccessibilityState& state) {
  using Launcher = AccessibilityState::Launcher;
  std::vector<Fact> facts;
  const std::string install =
      "install at-spi2-core (apt install at-spi2-core) and log in again; the session bus starts it";
  if (!state.no_bus.empty()) {
    // Keeps what follows the first colon and space, so "a: b" is shown as "b"; the text must
    // therefore hold such a prefix.
    facts.push_back({"accessibility bus", Verdict::Missing, state.no_bus.substr(state.no_bus.find(':') + 2),
                     "run dirudo-listen in the desktop session (where DBUS_SESSION_BUS_ADDRESS is set), "
                     "or start one: dbus-run-session -- dirudo-listen"});
    return facts;
  }
  if (!state.session_error.empty()) {
    facts.push_back({"accessibility bus", Verdict::Missing,
                     "the session bus cannot be reached (" + state.session_error + ")",
                     "run dirudo-listen in the desktop session, whose DBUS_SESSION_BUS_ADDRESS names a "
                     "running bus"});
    return facts;
  }
  if (state.launcher == Launcher::Absent) {
    facts.push_back({"accessibility bus", Verdict::Missing,
                     "the session bus has none (org.a11y.Bus is neither running nor startable), so no "
                     "participant's name can be read",
                     install});
    return facts;
  }
  // Unknown means that neither question about the launcher was answered.
  if (state.launcher == Launcher::Unknown && state.timed_out) {
    facts.push_back({"accessibility bus", Verdict::Missing, "the session bus did not answer in time",
                     "the session bus hangs: log out and in again"});
    return facts;
  }
  // Tested before `registered`, which is normally unset here without anything having failed. The
  // switch line below then says that it cannot be read yet.
  if (state.launcher == Launcher::Activatable) {
    facts.push_back({"accessibility bus", Verdict::Ok,
                     "not running yet; the session bus starts it when an app asks for it", {}});
  } else if (!state.registered) {
    facts.push_back({"accessibility bus", Verdict::Missing,
                     state.timed_out ? "no answer in time from the accessibility bus"
                                     : "it cannot be read (" + state.bus_error + ")",
                     "restart the session's accessibility bus (log out and in again)"});
    return facts;
  } else {
    // The number counts processes: the set {4200, 4311} gives "running, 2 apps registered".
    facts.push_back({"accessibility bus", Verdict::Ok,
                     "running, " + std::to_string(state.registered->size()) +
                         (state.registered->size() == 1 ? " app registered" : " apps registered"),
                     {}});
  }
  if (!state.switch_on) {
    facts.push_back({"accessibility switch", Verdict::Note,
                     "cannot be read until the accessibility bus runs", {}});
  } else if (*state.switch_on) {
    // Gives "on (IsEnabled)" or "on (IsEnabled, ScreenReaderEnabled)"; a screen reader switch that
    // could not be read is left out like one that is off.
    facts.push_back({"accessibility switch", Verdict::Ok,
                     std::string("on (IsEnabled") + (state.screen_reader_on.value_or(false) ? ", ScreenReaderEnabled)" : ")"),
                     {}});
  } else {
    facts.push_back({"accessibility switch", Verdict::Note,
                     "off: Firefox and Qt apps (Zoom, Webex) started now would not show their participants",
                     "dirudo-listen --enable-accessibility"});
  }
  return facts;
}

}  // namespace dirudo::listen::check
