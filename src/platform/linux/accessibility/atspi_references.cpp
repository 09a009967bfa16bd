/*
 * Copies the bus names and paths of a reply into strings of their own, so the result outlives the
 * message.
 */
#include "platform/linux/accessibility/atspi_references.hpp"

#include <dbus/dbus.h>

#include <string_view>

namespace dirudo::platform::linux_backend {

std::optional<std::vector<AtspiObjectRef>> parse_object_references(DBusMessage* reply) {
  const char* signature = dbus_message_get_signature(reply);
  DBusMessageIter top, array;
  // The exact signature is what lets the loop read a string and then a path without checking
  // either's type.
  if (signature == nullptr || std::string_view(signature) != "a(so)" ||
      !dbus_message_iter_init(reply, &top)) {
    return std::nullopt;
  }
  std::vector<AtspiObjectRef> out;
  dbus_message_iter_recurse(&top, &array);
  // An empty array ends the loop at once and gives an empty list, not nothing.
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
    DBusMessageIter reference;
    dbus_message_iter_recurse(&array, &reference);
    const char* bus = nullptr;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&reference, &bus);
    dbus_message_iter_next(&reference);
    dbus_message_iter_get_basic(&reference, &path);
    out.push_back({bus != nullptr ? bus : "", path != nullptr ? path : ""});
    dbus_message_iter_next(&array);
  }
  return out;
}

}  // namespace dirudo::platform::linux_backend
