// Lists of children checked together. A scan finds every list of an app's
// tree due for its check on its own clock (each was read at its own
// moment), and each check alone is a trip to the worker and a round trip to
// the app: a Chromium call's window has a couple of hundred lists, some 25
// checks a second. So the first list a scan finds due brings the app's
// other lists that come due soon, sent all at once and answered together;
// from then on the app's lists come due together.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace dirudo::platform::linux_backend {

// GetChildren of every element (each a tree cache key: bus name and path),
// all sent before any answer is awaited; each answer's children as tree
// cache keys, or nothing, in order. Each call gives up after `timeout`.
// Only on the thread that owns libatspi's connection.
std::vector<std::optional<std::vector<std::string>>> read_child_keys_together(
    DBusConnection* bus, const std::vector<std::string>& elements, std::chrono::milliseconds timeout);

}  // namespace dirudo::platform::linux_backend
