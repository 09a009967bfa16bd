// What the D-Bus clients over GIO's GDBus share: owning handles for the
// GLib values they get back (an error, a variant), released however the
// call ends, and their private connection to the session bus.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <memory>
#include <string>

namespace dirudo::platform::linux_backend {

template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

using ErrorPtr = std::unique_ptr<GError, GFree<GError, g_error_free>>;

inline void unref_variant(GVariant* v) { g_variant_unref(v); }
using VariantPtr = std::unique_ptr<GVariant, GFree<GVariant, unref_variant>>;

// An error's message, or words for none.
inline std::string error_text(const GError* error) {
  return error && error->message ? error->message : "unknown error";
}
inline std::string error_text(const ErrorPtr& error) { return error_text(error.get()); }

// A connection of the caller's own to the session bus at `address`
// (DBUS_SESSION_BUS_ADDRESS's when empty), whose closing never ends the
// process; null with `failure` saying why. Its signals and replies are
// dispatched in the caller's thread-default main context.
inline GDBusConnection* open_session_bus(const std::string& address, std::string& failure) {
  GError* raw = nullptr;
  std::string found_address = address;
  if (found_address.empty()) {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    const ErrorPtr error(raw);
    if (!found) {
      failure = "no session bus: " + error_text(error);
      return nullptr;
    }
    found_address = found;
    g_free(found);
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      found_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  const ErrorPtr error(raw);
  if (!connection) {
    failure = "the session bus does not answer: " + error_text(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

}  // namespace dirudo::platform::linux_backend
