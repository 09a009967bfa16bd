// References to objects on the accessibility bus, as the apps' replies
// carry them (a list of bus name and path pairs, D-Bus signature a(so)).
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct DBusMessage DBusMessage;

namespace dirudo::platform::linux_backend {

// One object on the accessibility bus: its app's bus name and its path.
struct AtspiObjectRef {
  std::string bus;
  std::string path;
  friend bool operator==(const AtspiObjectRef&, const AtspiObjectRef&) = default;
};

// The references of an a(so) reply; nothing when the reply is not one.
std::optional<std::vector<AtspiObjectRef>> parse_object_references(DBusMessage* reply);

}  // namespace dirudo::platform::linux_backend
