#include "platform/linux/accessibility/atspi_gtk4_guard.hpp"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace dirudo::platform::linux_backend {

namespace {

constexpr std::string_view kGtk4Paths = "/org/gtk/";
constexpr std::string_view kCache = "org.a11y.atspi.Cache";

// The object a cache signal is about: RemoveAccessible's (so), and
// AddAccessible's first member, itself an (so).
std::string_view first_object_path(DBusMessage* message) {
  DBusMessageIter body;
  if (!dbus_message_iter_init(message, &body)) return {};
  DBusMessageIter level = body;
  // Down through structs to the first (so).
  for (int depth = 0; depth < 2 && dbus_message_iter_get_arg_type(&level) == DBUS_TYPE_STRUCT;
       ++depth) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(&level, &inner);
    if (dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_STRING) {
      if (!dbus_message_iter_next(&inner) ||
          dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_OBJECT_PATH) {
        return {};
      }
      const char* path = nullptr;
      dbus_message_iter_get_basic(&inner, &path);
      return path ? std::string_view(path) : std::string_view();
    }
    level = inner;
  }
  return {};
}

DBusHandlerResult filter_gtk4(DBusConnection*, DBusMessage* message, void*) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  const char* interface = dbus_message_get_interface(message);
  const char* path = dbus_message_get_path(message);
  if (interface == nullptr || path == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  // Only a cache signal's body names its object: the events' bodies are
  // not read.
  const std::string_view object = interface == kCache ? first_object_path(message) : std::string_view();
  // Handled: the filters after this one, libatspi's, never see it.
  return keeps_from_libatspi(interface, path, object)
             ? DBUS_HANDLER_RESULT_HANDLED
             : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

}  // namespace

bool keeps_from_libatspi(std::string_view interface, std::string_view path,
                         std::string_view object_path) {
  if (interface.starts_with("org.a11y.atspi.Event.")) return path.starts_with(kGtk4Paths);
  if (interface == kCache) return object_path.starts_with(kGtk4Paths);
  return false;
}

bool guard_libatspi_from_gtk4() {
  // The same connection atspi_init takes: libatspi keeps the one it opened.
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return false;
  return dbus_connection_add_filter(bus, filter_gtk4, nullptr, nullptr) != 0;
}

}  // namespace dirudo::platform::linux_backend
