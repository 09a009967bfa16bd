/*
 * Reads the rectangles of several elements in one trip: it sends a GetExtents call for each,
 * flushes every connection used, then waits for the answers in turn. The result has one entry per
 * object, in the same order, and a failed call leaves its entry empty without affecting the rest.
 * One choice of coordinates applies to the whole batch.
 */
#include "platform/linux/accessibility/atspi_extents_batch.hpp"

#include <dbus/dbus.h>

#include <algorithm>

namespace dirudo::platform::linux_backend {

namespace {

// A GetExtents call on its way; null when it could not be sent.
DBusPendingCall* send_get_extents(AtspiAccessible* object, dbus_uint32_t coordinates,
                                  int timeout_ms) {
  // The AtspiObject base of the accessible, which carries the app's connection and the element's
  // path; without them there is nowhere to send the call.
  const AtspiObject& base = object->parent;
  if (base.app == nullptr || base.app->bus == nullptr || base.path == nullptr) return nullptr;
  DBusMessage* message = dbus_message_new_method_call(
      base.app->bus_name, base.path, "org.a11y.atspi.Component", "GetExtents");
  if (message == nullptr) return nullptr;
  DBusPendingCall* pending = nullptr;
  // The argument must be in the message before it is sent, so a failed append skips the send.
  if (!dbus_message_append_args(message, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID) ||
      !dbus_connection_send_with_reply(base.app->bus, message, &pending, timeout_ms)) {
    pending = nullptr;
  }
  dbus_message_unref(message);
  return pending;
}

// The (iiii) of a GetExtents answer.
std::optional<AtspiRect> take_extents(DBusPendingCall* pending) {
  dbus_pending_call_block(pending);
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  dbus_pending_call_unref(pending);
  if (reply == nullptr) return std::nullopt;
  std::optional<AtspiRect> rect;
  DBusMessageIter args;
  // An error reply is a message too, so the type is checked before the arguments are read; an
  // answer without arguments or with something other than a struct also gives nothing.
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
      dbus_message_iter_init(reply, &args) &&
      dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&args, &fields);
    dbus_int32_t values[4];
    std::size_t read = 0;
    // Stops at the first field that is not a 32-bit integer. Fields 10, 20, 300, 40 give a
    // rectangle at (10, 20) of 300 by 40; with only three integers, read ends at 3 and there is no
    // rectangle, so unset values are never used.
    while (read < 4 && dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32) {
      dbus_message_iter_get_basic(&fields, &values[read++]);
      dbus_message_iter_next(&fields);
    }
    if (read == 4) rect = AtspiRect{values[0], values[1], values[2], values[3]};
  }
  dbus_message_unref(reply);
  return rect;
}

}  // namespace

std::vector<std::optional<AtspiRect>> read_extents_together(
    const std::vector<AtspiAccessible*>& objects, bool window_relative,
    std::chrono::milliseconds timeout) {
  const dbus_uint32_t coordinates = window_relative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
  std::vector<DBusPendingCall*> pending;
  pending.reserve(objects.size());
  std::vector<DBusConnection*> buses;
  for (AtspiAccessible* object : objects) {
    pending.push_back(send_get_extents(object, coordinates, static_cast<int>(timeout.count())));
    if (pending.back() == nullptr) continue;
    DBusConnection* bus = object->parent.app->bus;
    // Elements may share a connection, so each one is listed once and flushed once.
    if (std::find(buses.begin(), buses.end(), bus) == buses.end()) buses.push_back(bus);
  }
  // All on their way before the first answer is awaited.
  for (DBusConnection* bus : buses) dbus_connection_flush(bus);
  std::vector<std::optional<AtspiRect>> rects;
  rects.reserve(objects.size());
  for (DBusPendingCall* call : pending) {
    // A call that was not sent still adds an entry, which keeps rects[i] the answer for
    // objects[i].
    rects.push_back(call != nullptr ? take_extents(call) : std::nullopt);
  }
  return rects;
}

}  // namespace dirudo::platform::linux_backend
