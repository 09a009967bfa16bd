// What has been read of the apps' accessibility trees, so that a participant
// scan every 100 ms does not ask an app again for what has not changed.
// Entries are keyed by the element's AT-SPI identity (bus name and object
// path) and are kept current by the apps' own events: a change of children,
// of a name or description, of the role or of the text drops what it
// touched. What an event may not cover is read again after a while anyway
// (lists of children sooner than texts: not every app tells when they
// change), and a rectangle (which moves with the window, without an event)
// is only reused within one scan.
//
// Read from any thread; filled and invalidated on the AT-SPI worker. Reads
// that failed are never kept: the next scan asks again.
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

struct AtspiExtents {
  double x = 0, y = 0, width = 0, height = 0;
  // In the element's own surface (AT-SPI's window coordinates) rather than
  // the screen's.
  bool window_relative = false;
};

struct AtspiTreeCacheLimits {
  // A text is read again after this long, events or not...
  std::chrono::steady_clock::duration text_max_age = std::chrono::seconds(10);
  // ...but a role after this long: an element keeps its kind (apps that
  // change one say so, and the event drops it), and every element's role is
  // read on every scan, where a few hundred reads every 10 s were a third of
  // the calls of a Chromium call.
  std::chrono::steady_clock::duration role_max_age = std::chrono::seconds(60);
  // Chromium tells of no change of children in a page (only of names), so
  // a list of children is checked this often: when the app lists other
  // children (a tile joined or left), it is read again...
  // (every list of the app's tree is checked, a call each: Chromium's
  // window has a couple of hundred, so this sets most of a call's calls; a
  // tile that joins is found within this).
  std::chrono::steady_clock::duration children_check_after = std::chrono::seconds(10);
  // ...and, changed or not, after this long: a check that finds the same
  // children confirms the list, so this is only a backstop (reading every
  // list again costs a call per child).
  std::chrono::steady_clock::duration children_max_age = std::chrono::seconds(60);
  // A rectangle serves the scans of this long (its position and its size
  // are two reads, and each 100 ms speaker pass reads every tile's): a tile
  // that moves, or a window moved, is followed within it.
  std::chrono::steady_clock::duration extents_reuse = std::chrono::milliseconds(250);
  // An element nobody asked about for this long is forgotten.
  std::chrono::steady_clock::duration unused_drop = std::chrono::seconds(15);
};

class AtspiTreeCache {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Text { Role, Title, Description, Value };
  static constexpr std::size_t kTextCount = 4;

  using Limits = AtspiTreeCacheLimits;

  explicit AtspiTreeCache(Limits limits = {}) : limits_(limits) {}

  // The element's identity across reads and events.
  static std::string key(const char* bus_name, const char* path);
  // A key's bus name and path; nothing for a string no key() made.
  struct KeyParts {
    std::string_view bus_name, path;
  };
  static std::optional<KeyParts> split_key(std::string_view key);

  std::optional<Field<std::string>> text(const std::string& key, Text which, Clock::time_point now);
  std::optional<std::vector<AxElementRef>> children(const std::string& key, Clock::time_point now);
  // A list past its check but not its age: to be kept if the app still
  // lists the same children (say so with children_checked).
  std::optional<std::vector<AxElementRef>> children_to_check(const std::string& key,
                                                             Clock::time_point now);
  void children_checked(const std::string& key, Clock::time_point now);
  // The other lists of `key`'s app (the same bus name) asked about within
  // `recent` and due for their check within `within`, at most `most`: a
  // check of `key`'s list brings theirs in the same trip. Lists past their
  // age are left out: those are read again whole, each on its own.
  std::vector<std::string> lists_due_with(const std::string& key, Clock::time_point now,
                                          Clock::duration within, Clock::duration recent,
                                          std::size_t most) const;
  std::optional<AtspiExtents> extents(const std::string& key, Clock::time_point now);
  // Whether the kept rectangle (if any) is past its reuse at `when`; asks
  // nothing of the entry otherwise.
  bool extents_stale_at(const std::string& key, Clock::time_point when) const;

  // Only reads that succeeded (Ok or Missing) are stored.
  void store_text(const std::string& key, Text which, const Field<std::string>& value,
                  Clock::time_point now);
  void store_children(const std::string& key, std::vector<AxElementRef> children,
                      Clock::time_point now);
  void store_extents(const std::string& key, AtspiExtents extents, Clock::time_point now);

  // What an app's event says has changed.
  void children_changed(const std::string& key);
  void text_changed(const std::string& key, Text which);
  void forget(const std::string& key);

  // Drops elements not asked about lately; whether any entry is left.
  bool sweep(Clock::time_point now);
  void clear();
  std::size_t size() const;

  void set_limits(Limits limits);

 private:
  template <class T>
  struct Slot {
    std::optional<T> value;
    Clock::time_point read_at{};
  };
  struct Entry {
    std::array<Slot<Field<std::string>>, kTextCount> texts;
    Slot<std::vector<AxElementRef>> children;
    Clock::time_point children_checked_at{};
    Slot<AtspiExtents> extents;
    Clock::time_point used_at{};
  };

  // The entry of `key`, marked as asked about; null when there is none.
  Entry* use(const std::string& key, Clock::time_point now);

  mutable std::mutex mutex_;
  Limits limits_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace dirudo::platform::linux_backend
