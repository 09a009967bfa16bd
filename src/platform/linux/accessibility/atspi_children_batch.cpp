/*
 * Asks many elements for their children in one go: every request is queued, the connection is
 * flushed once, and only then are the answers collected in the order of the requests. An element
 * that cannot be asked, or whose answer cannot be read, gets nothing in its own slot and does not
 * disturb the others.
 */
#include "platform/linux/accessibility/atspi_children_batch.hpp"

#include <dbus/dbus.h>

#include "platform/linux/accessibility/atspi_references.hpp"
#include "platform/linux/accessibility/atspi_tree_cache.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// A GetChildren call on its way; null when it could not be sent.
DBusPendingCall* send_get_children(DBusConnection* bus, const std::string& element,
                                   int timeout_ms) {
  const std::optional<AtspiTreeCache::KeyParts> parts = AtspiTreeCache::split_key(element);
  if (!parts) return nullptr;
  const std::string name(parts->bus_name);
  const std::string path(parts->path);
  // libdbus aborts the process on a malformed name or path.
  if (!dbus_validate_bus_name(name.c_str(), nullptr) || !dbus_validate_path(path.c_str(), nullptr)) {
    return nullptr;
  }
  DBusMessage* message = dbus_message_new_method_call(name.c_str(), path.c_str(),
                                                      "org.a11y.atspi.Accessible", "GetChildren");
  if (message == nullptr) return nullptr;
  DBusPendingCall* pending = nullptr;
  // On a closed connection libdbus reports success but leaves pending null, so that case and a
  // failed send both come out as null.
  if (!dbus_connection_send_with_reply(bus, message, &pending, timeout_ms)) pending = nullptr;
  // A queued message is kept alive by the connection's own reference, so ours is dropped whether
  // or not the send worked.
  dbus_message_unref(message);
  return pending;
}

// Consumes the pending call. An answer that lists no children gives an empty vector, which differs
// from nothing, the result when no list could be read.
std::optional<std::vector<std::string>> take_child_keys(DBusPendingCall* pending) {
  dbus_pending_call_block(pending);
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  dbus_pending_call_unref(pending);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::vector<std::string>> keys;
  if (const auto references = parse_object_references(reply)) {
    keys.emplace();
    keys->reserve(references->size());
    for (const AtspiObjectRef& child : *references) {
      keys->push_back(AtspiTreeCache::key(child.bus.c_str(), child.path.c_str()));
    }
  }
  dbus_message_unref(reply);
  return keys;
}

}  // namespace

std::vector<std::optional<std::vector<std::string>>> read_child_keys_together(
    DBusConnection* bus, const std::vector<std::string>& elements,
    std::chrono::milliseconds timeout) {
  // One slot per element, all starting as nothing. With three elements of which the second has a
  // malformed path, pending holds a null at index 1 and answers[1] simply stays as it is here.
  std::vector<std::optional<std::vector<std::string>>> answers(elements.size());
  if (bus == nullptr) return answers;
  std::vector<DBusPendingCall*> pending;
  pending.reserve(elements.size());
  for (const std::string& element : elements) {
    pending.push_back(send_get_children(bus, element, static_cast<int>(timeout.count())));
  }
  // All on their way before the first answer is awaited.
  dbus_connection_flush(bus);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (pending[i] != nullptr) answers[i] = take_child_keys(pending[i]);
  }
  return answers;
}

}  // namespace dirudo::platform::linux_backend
