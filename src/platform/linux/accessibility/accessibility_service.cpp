#include "platform/linux/accessibility/accessibility_service.hpp"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <mutex>

#include "platform/linux/accessibility/atspi_change_events.hpp"
#include "platform/linux/accessibility/atspi_children_batch.hpp"
#include "platform/linux/accessibility/atspi_extents_askers.hpp"
#include "platform/linux/accessibility/atspi_extents_batch.hpp"
#include "platform/linux/accessibility/atspi_hang_guard.hpp"
#include "platform/linux/accessibility/atspi_references.hpp"
#include "platform/linux/accessibility/atspi_roles.hpp"
#include "platform/linux/accessibility/atspi_tree_cache.hpp"

namespace dirudo::platform::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

// How long a host's start waits for libatspi's first connection to tell
// whether the bus is there: it answers in milliseconds when it is.
constexpr std::chrono::milliseconds kConnectWait{1000};

AtspiWorker& worker() { return AtspiWorker::process_worker(); }

using Text = AtspiTreeCache::Text;

// Process-wide, like the worker whose events keep it current.
AtspiTreeCache& tree_cache() {
  static AtspiTreeCache* const cache = new AtspiTreeCache();
  return *cache;
}

// One libatspi object and the app (bus name) whose calls it makes. Made and
// used on the worker only; the last reference may drop anywhere, so the
// object is released through the worker. Each knows its app's process and
// its frame (the top-level element it is in), which place it on Wayland.
class AtspiElement final : public AxElement {
 public:
  enum class Level : std::uint8_t { Application, Frame, Inside };

  AtspiElement(AtspiAccessible* object, std::string app, std::int32_t pid, Level level,
               std::shared_ptr<const AtspiElement> frame)
      : object_(object),
        app_(std::move(app)),
        key_(AtspiTreeCache::key(app_.c_str(), object->parent.path)),
        pid_(pid),
        level_(level),
        frame_(std::move(frame)) {}
  ~AtspiElement() override {
    AtspiAccessible* object = object_;
    worker().post([object] { g_object_unref(object); });
  }
  AtspiElement(const AtspiElement&) = delete;
  AtspiElement& operator=(const AtspiElement&) = delete;

  AtspiAccessible* object() const { return object_; }
  const std::string& app() const { return app_; }
  const std::string& key() const { return key_; }
  std::int32_t pid() const { return pid_; }
  Level level() const { return level_; }
  // The frame an element inside one is in (null for the others).
  const std::shared_ptr<const AtspiElement>& frame() const { return frame_; }

 private:
  AtspiAccessible* object_;
  std::string app_;
  std::string key_;  // in the tree cache
  std::int32_t pid_;
  Level level_;
  std::shared_ptr<const AtspiElement> frame_;
};

using Level = AtspiElement::Level;

std::shared_ptr<const AtspiElement> atspi_element(const AxElementRef& element) {
  return std::dynamic_pointer_cast<const AtspiElement>(element);
}

std::string bus_name_of(AtspiAccessible* object) {
  const AtspiObject& base = object->parent;
  if (base.app == nullptr || base.app->bus_name == nullptr) return {};
  return base.app->bus_name;
}

// The worker's own state: the process ID of each app's bus name (a unique
// name is never reused on a bus), and the events that keep the cache.
struct WorkerState {
  std::map<std::string, std::int32_t> pids;
  AtspiChangeEvents events{tree_cache()};
};
// Never destroyed, like the worker: only the worker may touch it, and it may
// still be running when the process exits (a static destructor on the main
// thread raced it on the process-wide event table).
WorkerState& state() {
  static WorkerState* const s = new WorkerState();
  return *s;
}

// The bus daemon, for the process ID queries.
const std::string kBusDaemon = "org.freedesktop.DBus";

// One call to `app` (on the worker): refused without contacting it while it
// counts as hung; a call that fails after (nearly) the whole timeout marks
// it hung. `call` reports failure through its GError, or, for the few
// libatspi reads that swallow their errors, by returning false.
template <class Call>
bool call_app(const std::string& app, Call&& call) {
  AtspiHangGuard& guard = worker().hang_guard();
  const Clock::time_point start = Clock::now();
  if (!guard.allows(app, start)) {
    worker().count_refused();
    return false;
  }
  worker().count_made();
  GError* error = nullptr;
  const bool reported_ok = call(&error);
  const bool ok = reported_ok && error == nullptr;
  if (error != nullptr) g_error_free(error);
  const Clock::time_point end = Clock::now();
  if (!ok && end - start >= AtspiWorker::kCallTimeout * 9 / 10) {
    guard.timed_out(app, end);
    worker().count_timed_out();
    return false;
  }
  if (ok) guard.answered(app);
  return ok;
}

std::optional<std::int32_t> query_pid(const std::string& bus_name) {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return std::nullopt;
  std::optional<std::int32_t> pid;
  call_app(kBusDaemon, [&](GError**) {
    DBusMessage* message =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    if (message == nullptr) return false;
    const char* name = bus_name.c_str();
    dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(
        bus, message, static_cast<int>(AtspiWorker::kCallTimeout.count()), &error);
    dbus_message_unref(message);
    dbus_uint32_t value = 0;
    if (reply != nullptr &&
        dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
      pid = static_cast<std::int32_t>(value);
    }
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
    return pid.has_value();
  });
  return pid;
}

// The app of `pid` among the desktop's apps; `listed` when the registry
// answered, so that an absent app is truly absent.
struct FoundApplication {
  AxElementRef app;
  bool listed = false;
};

// Which app a process is, kept briefly: every scan starts by asking, and
// walking the desktop's apps is a call to the registry and one per app.
constexpr std::chrono::seconds kApplicationReuse{2};
constexpr std::chrono::seconds kAbsenceReuse{1};
struct ApplicationCache {
  struct Known {
    AxElementRef app;  // null: the process has no app
    Clock::time_point until;
  };
  std::mutex mutex;
  std::map<std::int32_t, Known> apps;
};
ApplicationCache& application_cache() {
  static ApplicationCache* const cache = new ApplicationCache();
  return *cache;
}

// On the worker.
FoundApplication find_application(std::int32_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return {};
  const std::string registry = bus_name_of(desktop);
  gint count = 0;
  std::string failure;
  const bool listed = call_app(registry, [&](GError** error) {
    count = atspi_accessible_get_child_count(desktop, error);
    if (*error != nullptr) failure = (*error)->message;
    return true;
  });
  worker().set_registry_reason(
      listed ? std::string()
             : "no accessibility bus: the registry of apps does not answer (" +
                   (failure.empty() ? std::string("refused while it counts as hung") : failure) +
                   ")");
  std::map<std::string, std::int32_t>& known = state().pids;
  std::map<std::string, std::int32_t> seen;
  AxElementRef found;
  for (gint i = 0; i < count && !found; ++i) {
    AtspiAccessible* app = nullptr;
    call_app(registry, [&](GError** error) {
      app = atspi_accessible_get_child_at_index(desktop, i, error);
      return app != nullptr;
    });
    if (app == nullptr) continue;
    const std::string name = bus_name_of(app);
    std::optional<std::int32_t> app_pid;
    if (const auto it = known.find(name); it != known.end()) {
      app_pid = it->second;
    } else if (!name.empty()) {
      app_pid = query_pid(name);
    }
    if (app_pid) seen[name] = *app_pid;
    if (app_pid == pid) {
      found = std::make_shared<AtspiElement>(app, name, pid, Level::Application, nullptr);
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  // Only the apps still listed are remembered (a walk that stopped early
  // keeps the rest).
  if (found) seen.insert(known.begin(), known.end());
  known = std::move(seen);
  return {found, listed};
}

// A text the app gave, or nothing; the bytes are copied as they came.
std::optional<std::string> take_text(gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string out = text;
  g_free(text);
  return out;
}

// An empty name or description is how AT-SPI says there is none.
Field<std::string> read_name(const AtspiElement& e, bool description) {
  std::optional<std::string> text;
  const bool ok = call_app(e.app(), [&](GError** error) {
    text = take_text(description ? atspi_accessible_get_description(e.object(), error)
                                 : atspi_accessible_get_name(e.object(), error));
    return text.has_value();
  });
  if (!ok) return Field<std::string>::unreadable();
  if (text->empty()) return Field<std::string>::missing();
  return Field<std::string>::ok(std::move(*text));
}

Field<std::string> read_role(const AtspiElement& e) {
  AtspiRole role = ATSPI_ROLE_INVALID;
  const bool ok = call_app(e.app(), [&](GError** error) {
    role = atspi_accessible_get_role(e.object(), error);
    return true;
  });
  if (!ok) return Field<std::string>::unreadable();
  if (role == ATSPI_ROLE_INVALID) return Field<std::string>::missing();
  return Field<std::string>::ok(ax_role_name(role));
}

// The interfaces the element implements; empty when they cannot be read
// (every element has at least "Accessible").
std::vector<std::string> read_interfaces(const AtspiElement& e) {
  std::vector<std::string> out;
  call_app(e.app(), [&](GError**) {
    GArray* names = atspi_accessible_get_interfaces(e.object());
    if (names == nullptr) return false;
    // The array and its strings are ours to free.
    for (guint i = 0; i < names->len; ++i) {
      gchar* name = g_array_index(names, gchar*, i);
      out.emplace_back(name);
      g_free(name);
    }
    g_array_free(names, TRUE);
    return !out.empty();
  });
  return out;
}

// The value: the text of a text element; a numeric value (a slider) is
// there but is not a text; an element with neither has none.
Field<std::string> read_value(const AtspiElement& e) {
  const std::vector<std::string> interfaces = read_interfaces(e);
  if (interfaces.empty()) return Field<std::string>::unreadable();
  auto has = [&](const char* name) {
    return std::find(interfaces.begin(), interfaces.end(), name) != interfaces.end();
  };
  if (has("Text")) {
    std::optional<std::string> text;
    const bool ok = call_app(e.app(), [&](GError** error) {
      text = take_text(atspi_text_get_text(ATSPI_TEXT(e.object()), 0, -1, error));
      return text.has_value();
    });
    if (!ok) return Field<std::string>::unreadable();
    return Field<std::string>::ok(std::move(*text));
  }
  if (has("Value")) return Field<std::string>::unreadable();
  return Field<std::string>::missing();
}

// The text `which` of an element, read from its app.
Field<std::string> read_text(const AtspiElement& e, Text which) {
  switch (which) {
    case Text::Role:
      return read_role(e);
    case Text::Title:
      return read_name(e, false);
    case Text::Description:
      return read_name(e, true);
    case Text::Value:
      return read_value(e);
  }
  return Field<std::string>::unreadable();
}

std::optional<gint> read_child_count(const AtspiElement& e) {
  gint count = 0;
  if (!call_app(e.app(), [&](GError** error) {
        count = atspi_accessible_get_child_count(e.object(), error);
        return true;
      })) {
    return std::nullopt;
  }
  return count;
}

bool same_elements(const std::vector<AxElementRef>& known, const std::vector<std::string>& keys) {
  if (known.size() != keys.size()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto e = atspi_element(known[i]);
    if (!e || e->key() != keys[i]) return false;
  }
  return true;
}

// Other lists checked along with a due one: those of the app's lists asked
// for in the last second that come due within this long, at most so many.
constexpr std::chrono::seconds kCheckAlongAhead{5};
constexpr std::chrono::seconds kCheckAlongAsked{1};
constexpr std::size_t kCheckAlongMost = 512;

// Checks `e`'s list of children and, in the same trip, the app's other
// lists that come due soon: each of those confirmed by an answer that
// lists the same children, or dropped (read again when next asked for) by
// one that does not. `e`'s own children's keys (one call, where libatspi
// asks for them one by one), or nothing when its answer did not come.
std::optional<std::vector<std::string>> check_lists_together(const AtspiElement& e,
                                                             Clock::time_point asked) {
  AtspiTreeCache& cache = tree_cache();
  std::vector<std::string> lists{e.key()};
  for (std::string& other :
       cache.lists_due_with(e.key(), asked, kCheckAlongAhead, kCheckAlongAsked, kCheckAlongMost)) {
    lists.push_back(std::move(other));
  }
  std::vector<std::optional<std::vector<std::string>>> answers;
  // One guarded call to the app; each other list counts as a call made.
  call_app(e.app(), [&](GError**) {
    for (std::size_t i = 1; i < lists.size(); ++i) worker().count_made();
    answers = read_child_keys_together(atspi_get_a11y_bus(), lists, AtspiWorker::kCallTimeout);
    return answers.front().has_value();
  });
  if (answers.size() != lists.size()) return std::nullopt;
  for (std::size_t i = 1; i < lists.size(); ++i) {
    if (!answers[i]) continue;
    const std::optional<std::vector<AxElementRef>> known = cache.children_to_check(lists[i], asked);
    if (!known) continue;
    if (same_elements(*known, *answers[i])) {
      cache.children_checked(lists[i], asked);
    } else {
      cache.children_changed(lists[i]);
    }
  }
  return std::move(answers.front());
}

// The children, or nothing when any of them cannot be read.
std::optional<std::vector<AxElementRef>> read_children(
    const std::shared_ptr<const AtspiElement>& parent) {
  const AtspiElement& e = *parent;
  const std::optional<gint> counted = read_child_count(e);
  if (!counted) return std::nullopt;
  // An app's children are its frames; everything further down is inside
  // the frame its ancestors are in.
  const Level level = e.level() == Level::Application ? Level::Frame : Level::Inside;
  const std::shared_ptr<const AtspiElement> frame =
      e.level() == Level::Application ? nullptr
      : e.level() == Level::Frame     ? parent
                                      : e.frame();
  const gint count = *counted;
  std::vector<AxElementRef> children;
  children.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = nullptr;
    call_app(e.app(), [&](GError** error) {
      child = atspi_accessible_get_child_at_index(e.object(), i, error);
      return child != nullptr;
    });
    if (child == nullptr) return std::nullopt;
    children.push_back(std::make_shared<AtspiElement>(child, e.app(), e.pid(), level, frame));
  }
  return children;
}

// The elements whose rectangles scans asked for lately (any thread).
ExtentsAskers& extents_askers() {
  static ExtentsAskers* const askers = new ExtentsAskers();
  return *askers;
}

// A rectangle read along with a missed one when it would be past its reuse
// within this long: the next pass would miss it otherwise.
constexpr std::chrono::milliseconds kReadAlongAhead{100};

// The element's rectangle in the screen's or its surface's coordinates: a
// scan asks for its position and then its size, which one read answers. A
// miss reads, in the same trip, the rectangles of the app's other elements
// asked for lately that are (nearly) past their reuse too.
std::optional<AtspiExtents> extents_of(const std::shared_ptr<const AtspiElement>& e,
                                       bool window_relative) {
  const Clock::time_point now = Clock::now();
  extents_askers().note({e, e->key(), e->app(), window_relative, now});
  if (auto kept = tree_cache().extents(e->key(), now);
      kept && kept->window_relative == window_relative) {
    return kept;
  }
  std::vector<std::shared_ptr<const AtspiElement>> batch{e};
  for (const AxElementRef& other : extents_askers().companions(
           e->app(), window_relative, e->key(), now, [&](const std::string& key) {
             return tree_cache().extents_stale_at(key, now + kReadAlongAhead);
           })) {
    if (auto element = atspi_element(other)) batch.push_back(std::move(element));
  }
  return worker()
      .run<std::optional<AtspiExtents>>([batch, window_relative]() -> std::optional<AtspiExtents> {
        const Clock::time_point asked = Clock::now();
        std::vector<AtspiAccessible*> objects;
        objects.reserve(batch.size());
        for (const auto& element : batch) objects.push_back(element->object());
        std::vector<std::optional<AtspiRect>> rects;
        // One guarded call to the app; each rectangle counts as a call made.
        call_app(batch.front()->app(), [&](GError**) {
          for (std::size_t i = 1; i < batch.size(); ++i) worker().count_made();
          rects = read_extents_together(objects, window_relative, AtspiWorker::kCallTimeout);
          return rects.front().has_value();
        });
        if (rects.empty()) return std::nullopt;
        const bool keep = state().events.listen();
        std::optional<AtspiExtents> first;
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (!rects[i]) continue;
          const AtspiRect& r = *rects[i];
          const AtspiExtents extents{static_cast<double>(r.x), static_cast<double>(r.y),
                                     static_cast<double>(r.width), static_cast<double>(r.height),
                                     window_relative};
          if (keep) tree_cache().store_extents(batch[i]->key(), extents, asked);
          if (i == 0) first = extents;
        }
        return first;
      })
      .value_or(std::nullopt);
}

}  // namespace

AxElementRef LinuxAccessibility::application_element(std::int32_t pid) {
  if (pid <= 0) return nullptr;
  ApplicationCache& known = application_cache();
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(known.mutex);
    const auto it = known.apps.find(pid);
    if (it != known.apps.end() && now < it->second.until) return it->second.app;
  }
  const std::optional<FoundApplication> found =
      worker().run<FoundApplication>([pid] { return find_application(pid); });
  if (!found) return nullptr;
  if (found->listed) {
    std::lock_guard lock(known.mutex);
    // Only the processes asked about lately are kept.
    std::erase_if(known.apps, [&](const auto& entry) { return now >= entry.second.until; });
    known.apps[pid] = {found->app, now + (found->app ? kApplicationReuse : kAbsenceReuse)};
  }
  return found->app;
}

void LinuxAccessibility::set_enhanced_user_interface(const AxElementRef&) {}

Field<std::string> LinuxAccessibility::copy_string_attribute(const AxElementRef& element,
                                                             const std::string& attribute) {
  auto e = atspi_element(element);
  if (!e) return Field<std::string>::unreadable();
  Text which;
  if (attribute == "AXRole") {
    which = Text::Role;
  } else if (attribute == "AXTitle") {
    which = Text::Title;
  } else if (attribute == "AXDescription") {
    which = Text::Description;
  } else if (attribute == "AXValue") {
    which = Text::Value;
  } else {
    return Field<std::string>::missing();
  }
  if (auto kept = tree_cache().text(e->key(), which, Clock::now())) return *kept;
  return worker()
      .run<Field<std::string>>([e, which] {
        const Clock::time_point asked = Clock::now();
        Field<std::string> read = read_text(*e, which);
        if (state().events.listen()) tree_cache().store_text(e->key(), which, read, asked);
        return read;
      })
      .value_or(Field<std::string>::unreadable());
}

std::vector<AxElementRef> LinuxAccessibility::copy_children(const AxElementRef& element) {
  auto e = atspi_element(element);
  if (!e) return {};
  if (auto kept = tree_cache().children(e->key(), Clock::now())) return *kept;
  using Read = std::optional<std::vector<AxElementRef>>;
  return worker()
      .run<Read>([e]() -> Read {
        AtspiTreeCache& cache = tree_cache();
        const Clock::time_point asked = Clock::now();
        if (!state().events.listen()) return read_children(e);
        // The same children as before: the list stands (one call, where
        // reading it again is one per child).
        if (Read known = cache.children_to_check(e->key(), asked)) {
          const std::optional<std::vector<std::string>> keys = check_lists_together(*e, asked);
          if (!keys) return std::nullopt;
          if (same_elements(*known, *keys)) {
            cache.children_checked(e->key(), asked);
            return known;
          }
        }
        Read read = read_children(e);
        if (read) cache.store_children(e->key(), *read, asked);
        return read;
      })
      .value_or(std::nullopt)
      .value_or(std::vector<AxElementRef>{});
}

std::optional<AtspiExtents> LinuxAccessibility::placed_extents(const AxElementRef& element) {
  const auto e = atspi_element(element);
  if (!e) return std::nullopt;
  const std::shared_ptr<const AtspiElement> frame =
      e->level() == Level::Frame ? e : e->frame();
  if (!place_frame_ || !frame) return extents_of(e, false);
  const Field<std::string> name = copy_string_attribute(frame, "AXTitle");
  const std::optional<FramePlacement> where =
      name.is_ok() ? place_frame_(e->pid(), name.value) : std::nullopt;
  if (!where) return extents_of(e, false);
  std::optional<AtspiExtents> placed = extents_of(e, true);
  if (!placed) return std::nullopt;
  AxPoint offset = where->corner;
  if (!where->of_surface) {
    // The frame's own place in its surface (a client-side shadow) is
    // where the window's corner is.
    const std::optional<AtspiExtents> outer = extents_of(frame, true);
    if (!outer) return std::nullopt;
    offset.x -= outer->x;
    offset.y -= outer->y;
  }
  placed->x += offset.x;
  placed->y += offset.y;
  placed->window_relative = false;
  return placed;
}

std::optional<AxPoint> LinuxAccessibility::copy_position(const AxElementRef& element) {
  const std::optional<AtspiExtents> rect = placed_extents(element);
  if (!rect) return std::nullopt;
  return AxPoint{rect->x, rect->y};
}

std::optional<AxSize> LinuxAccessibility::copy_size(const AxElementRef& element) {
  const std::optional<AtspiExtents> rect = placed_extents(element);
  if (!rect) return std::nullopt;
  return AxSize{rect->width, rect->height};
}

void LinuxAccessibility::set_tree_cache_limits(const AtspiTreeCache::Limits& limits) {
  tree_cache().set_limits(limits);
}

std::string LinuxAccessibility::unavailable_reason() const {
  return AtspiWorker::process_worker().unavailable_reason();
}

std::string LinuxAccessibility::settled_unavailable_reason() const {
  const bool usable = worker().wait_connected(kConnectWait);
  std::string reason = worker().unavailable_reason();
  if (!usable && reason.empty()) {  // not even tried yet
    reason = "no accessibility bus: libatspi did not connect within " +
             std::to_string(kConnectWait.count()) + " ms";
  }
  return reason;
}

AtspiCallCounts LinuxAccessibility::call_counts() const {
  return AtspiWorker::process_worker().counts();
}

}  // namespace dirudo::platform::linux_backend
