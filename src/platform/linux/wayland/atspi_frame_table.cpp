#include "platform/linux/wayland/atspi_frame_table.hpp"

#include <algorithm>
#include <numeric>

namespace dirudo::platform::linux_backend {

namespace {

using Clock = AtspiFrameTable::Clock;

// What AT-SPI says when a reference points at nothing.
constexpr std::string_view kNullPath = "/org/a11y/atspi/null";

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), text) != options.end();
}

// A failed read keeps what an earlier one gave.
template <class T>
void take_unless_failed(Field<T>& known, Field<T> read) {
  if (read.status != ReadStatus::Unreadable || known.status == ReadStatus::Unreadable) {
    known = std::move(read);
  }
}

}  // namespace

AtspiFrameChange frame_change_of_event(std::string_view type) {
  constexpr std::string_view kWindow = "window:";
  if (type.starts_with(kWindow)) {
    const std::string_view what = type.substr(kWindow.size());
    if (is_one_of(what, {"create", "destroy", "close", "reparent"}))
      return AtspiFrameChange::Windows;
    if (is_one_of(what, {"minimize", "maximize", "restore", "shade", "unshade"})) {
      return AtspiFrameChange::States;
    }
    if (what == "resize") return AtspiFrameChange::Size;
    return AtspiFrameChange::None;  // activation, raising, moving: nothing listed changes
  }
  if (is_one_of(type, {"object:state-changed:showing", "object:state-changed:visible",
                       "object:state-changed:iconified"})) {
    return AtspiFrameChange::States;
  }
  if (type == "object:property-change:accessible-name") return AtspiFrameChange::Title;
  return AtspiFrameChange::None;
}

Clock::duration AtspiFrameTable::texts_max_age() const {
  return heard_ ? limits_.texts_max_age_heard : limits_.texts_max_age_unheard;
}

bool AtspiFrameTable::due(const std::optional<Clock::time_point>& read, Clock::duration age,
                          Clock::time_point now) {
  return !read || now - *read >= age;
}

AtspiFrameTable::Outcome AtspiFrameTable::refresh(AtspiFrameReader& reader,
                                                  Clock::time_point deadline) {
  const Clock::time_point now = reader.now();
  if (due(apps_read_, limits_.lists_max_age, now)) {
    std::optional<std::vector<AtspiObjectRef>> listed = reader.apps();
    apps_read_ = now;
    if (!listed) return Outcome::RegistryFailed;
    std::vector<App> apps;
    for (AtspiObjectRef& root : *listed) {
      if (root.bus.empty() || root.path == kNullPath) continue;
      if (std::any_of(apps.begin(), apps.end(),
                      [&](const App& a) { return a.root.bus == root.bus; })) {
        continue;
      }
      if (App* known = app_of(root.bus)) {
        apps.push_back(std::move(*known));
      } else {
        apps.emplace_back().root = std::move(root);
      }
    }
    apps_ = std::move(apps);
  }
  // The app reached longest ago first: a refresh cut short by a slow app
  // goes on with the others next time.
  std::vector<std::size_t> order(apps_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return apps_[a].visited < apps_[b].visited;
  });
  for (const std::size_t i : order) {
    if (!refresh_app(apps_[i], reader, deadline)) return Outcome::OutOfTime;
  }
  return Outcome::Complete;
}

bool AtspiFrameTable::refresh_app(App& app, AtspiFrameReader& reader, Clock::time_point deadline) {
  const Clock::time_point now = reader.now();
  if (now >= deadline) return false;
  app.visited = now;
  const auto in_time = [&] { return reader.now() < deadline; };
  if (!app.pid_read || (!app.pid.is_ok() && due(app.pid_read, limits_.lists_max_age, now))) {
    app.pid = reader.pid(app.root.bus);
    app.pid_read = now;
    app.ignored = app.pid.is_ok() && reader.ignored_process(app.pid.value);
  }
  if (app.ignored) {
    app.frames.clear();
    return true;
  }
  if (due(app.frames_read, limits_.lists_max_age, now)) {
    if (!in_time()) return false;
    std::optional<std::vector<AtspiObjectRef>> children = reader.children(app.root);
    app.frames_read = now;
    if (children) take_children(app, std::move(*children));
  }
  const Clock::duration texts_age = texts_max_age();
  for (Frame& frame : app.frames) {
    if (!frame.role && due(frame.role_read, limits_.lists_max_age, now)) {
      if (!in_time()) return false;
      frame.role = reader.role(frame.object);
      frame.role_read = now;
    }
    if (frame.role != AtspiFrameRole::Window) continue;
    if (due(frame.name_read, texts_age, now)) {
      if (!in_time()) return false;
      take_unless_failed(frame.name, reader.name(frame.object));
      frame.name_read = now;
    }
    if (due(frame.states_read, texts_age, now)) {
      if (!in_time()) return false;
      if (auto states = reader.states(frame.object)) frame.states = *states;
      frame.states_read = now;
    }
    if (due(frame.size_read, limits_.size_max_age, now)) {
      if (!in_time()) return false;
      AtspiFrameSize size = reader.size(frame.object);
      take_unless_failed(frame.size.width, std::move(size.width));
      take_unless_failed(frame.size.height, std::move(size.height));
      frame.size_read = now;
    }
  }
  return true;
}

void AtspiFrameTable::take_children(App& app, std::vector<AtspiObjectRef> children) {
  std::vector<Frame> frames;
  frames.reserve(children.size());
  for (AtspiObjectRef& child : children) {
    if (child.bus.empty() || child.path == kNullPath) continue;
    if (std::any_of(frames.begin(), frames.end(),
                    [&](const Frame& f) { return f.object == child; })) {
      continue;
    }
    const auto known = std::find_if(app.frames.begin(), app.frames.end(),
                                    [&](const Frame& f) { return f.object == child; });
    if (known != app.frames.end()) {
      frames.push_back(std::move(*known));
    } else {
      // A window that was gone and is back under the same path is another
      // window to the list: its key is new, never one given before.
      Frame& fresh = frames.emplace_back();
      fresh.object = std::move(child);
      fresh.key = next_key_++;
    }
  }
  app.frames = std::move(frames);
}

Clock::time_point AtspiFrameTable::next_due() const {
  Clock::time_point next = Clock::time_point::max();
  const auto at = [&](const std::optional<Clock::time_point>& read, Clock::duration age) {
    next = std::min(next, read ? *read + age : Clock::time_point::min());
  };
  at(apps_read_, limits_.lists_max_age);
  const Clock::duration texts_age = texts_max_age();
  for (const App& app : apps_) {
    if (!app.pid_read || !app.pid.is_ok()) at(app.pid_read, limits_.lists_max_age);
    if (app.ignored) continue;
    at(app.frames_read, limits_.lists_max_age);
    for (const Frame& frame : app.frames) {
      if (!frame.role) at(frame.role_read, limits_.lists_max_age);
      if (frame.role != AtspiFrameRole::Window) continue;
      at(frame.name_read, texts_age);
      at(frame.states_read, texts_age);
      at(frame.size_read, limits_.size_max_age);
    }
  }
  return next;
}

std::vector<SourceWindow> AtspiFrameTable::windows() const {
  std::vector<SourceWindow> list;
  for (const App& app : apps_) {
    if (app.ignored) continue;
    for (const Frame& frame : app.frames) {
      if (frame.role != AtspiFrameRole::Window) continue;
      SourceWindow& w = list.emplace_back();
      w.key = frame.key;
      w.on_screen = frame.states && frame.states->on_screen();
      // The bus gives no app id; the owner is named from the process.
      w.app_class = Field<std::string>::missing();
      RawWindow& raw = w.raw;
      raw.layer = Field<std::int32_t>::ok(0);
      raw.owner_pid = app.pid;
      raw.name = frame.name;
      // The size is the toolkit's own; where the window is, it does not
      // know on Wayland (its extents are relative to its own surface).
      raw.x = raw.y = Field<double>::missing();
      raw.width = frame.size.width;
      raw.height = frame.size.height;
    }
  }
  return list;
}

bool AtspiFrameTable::event(std::string_view event_type, const AtspiObjectRef& source) {
  const AtspiFrameChange change = frame_change_of_event(event_type);
  Frame* frame = frame_of(source);
  // A window event from a window not listed yet: the app has a new window
  // (Chromium's first word of one is its activation).
  if (event_type.starts_with("window:") && frame == nullptr) {
    if (App* app = app_of(source.bus)) {
      app->frames_read.reset();
    } else {
      apps_read_.reset();
    }
    return true;
  }
  switch (change) {
    case AtspiFrameChange::None:
      return false;
    case AtspiFrameChange::Windows:
      if (App* app = app_of(source.bus)) {
        app->frames_read.reset();
        return true;
      }
      apps_read_.reset();
      return true;
    case AtspiFrameChange::States:
      if (frame == nullptr) return false;
      frame->states_read.reset();
      return true;
    case AtspiFrameChange::Title:
      if (frame == nullptr) return false;
      frame->name_read.reset();
      return true;
    case AtspiFrameChange::Size:
      if (frame == nullptr) return false;
      frame->size_read.reset();
      return true;
  }
  return false;
}

void AtspiFrameTable::set_heard(bool heard) {
  if (heard && !heard_) {
    for (App& app : apps_) {
      for (Frame& frame : app.frames) {
        frame.name_read.reset();
        frame.states_read.reset();
      }
    }
  }
  heard_ = heard;
}

AtspiFrameTable::App* AtspiFrameTable::app_of(const std::string& bus) {
  const auto it =
      std::find_if(apps_.begin(), apps_.end(), [&](const App& a) { return a.root.bus == bus; });
  return it == apps_.end() ? nullptr : &*it;
}

AtspiFrameTable::Frame* AtspiFrameTable::frame_of(const AtspiObjectRef& object) {
  App* app = app_of(object.bus);
  if (app == nullptr) return nullptr;
  const auto it = std::find_if(app->frames.begin(), app->frames.end(),
                               [&](const Frame& f) { return f.object == object; });
  return it == app->frames.end() ? nullptr : &*it;
}

}  // namespace dirudo::platform::linux_backend
