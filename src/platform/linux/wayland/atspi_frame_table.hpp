// What has been read of the accessibility bus's top-level windows: the
// registry's apps, each app's process ID and children, and of each child
// that is a window its title, states and size. A refresh reads only what is
// due: the lists of apps and of their windows once a second (not every
// toolkit tells when a window opens or closes: Chromium does not), titles,
// states and sizes when an event says they changed or, as a backstop, after
// a few seconds (titles and states every second while the events are not
// heard). A read that fails keeps what was known: a hung app's
// windows stay listed as they were rather than vanish (a window that leaves
// the list counts as closed). No D-Bus here: the reads go through
// AtspiFrameReader, so the rules are tested with a fake bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/accessibility/atspi_references.hpp"
#include "platform/linux/windows/window_source.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// What a top-level child of an app is, by its role: a window the user has
// (a frame, a dialog, an alert, a file chooser), or something else. GTK
// lists its open popup menus and combo lists beside its windows, with the
// role "window" and no title; they are not windows of the desktop's list
// (the X path ranks them apart too).
enum class AtspiFrameRole : std::uint8_t { Window, NotAWindow };

struct AtspiFrameStates {
  bool showing = false;
  bool visible = false;
  bool iconified = false;
  // Shown and not minimised. A toolkit on Wayland is not told when the
  // compositor minimises its window, so there a minimised window may read as
  // shown; X11 toolkits and Chromium set "iconified".
  bool on_screen() const { return showing && visible && !iconified; }
};

// A window's size from its extents: on Wayland a toolkit knows its
// surface's size (shadows included) but not where it is on screen.
struct AtspiFrameSize {
  Field<double> width, height;
};

// The reads a refresh makes, one call each; every one may fail.
class AtspiFrameReader {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~AtspiFrameReader() = default;
  virtual Clock::time_point now() = 0;
  // The registry's apps (their root objects); nothing when it does not
  // answer.
  virtual std::optional<std::vector<AtspiObjectRef>> apps() = 0;
  // The process of an app's bus connection; unreadable when the bus does
  // not say.
  virtual Field<std::int32_t> pid(const std::string& bus) = 0;
  // Whether a process's windows are left out: this process's own, and a
  // compositor's helper that draws other apps' window frames.
  virtual bool ignored_process(std::int32_t pid) = 0;
  virtual std::optional<std::vector<AtspiObjectRef>> children(const AtspiObjectRef& object) = 0;
  virtual std::optional<AtspiFrameRole> role(const AtspiObjectRef& object) = 0;
  // The title: missing when empty (AT-SPI's "no name"), unreadable when the
  // read fails.
  virtual Field<std::string> name(const AtspiObjectRef& object) = 0;
  virtual std::optional<AtspiFrameStates> states(const AtspiObjectRef& object) = 0;
  // Each side missing when the object has no extents at all, unreadable
  // when the read fails.
  virtual AtspiFrameSize size(const AtspiObjectRef& object) = 0;
};

struct AtspiFrameTableLimits {
  using Duration = std::chrono::steady_clock::duration;
  // The lists of apps and of their windows (and a process ID or role that
  // could not be read) are read again after this long.
  Duration lists_max_age = std::chrono::seconds(1);
  // A title or states are read again after this long while the apps'
  // events are heard (each change is told, and drops what it changed)...
  Duration texts_max_age_heard = std::chrono::seconds(5);
  // ...and after this long while they are not.
  Duration texts_max_age_unheard = std::chrono::seconds(1);
  // No event tells of a new size; it only decides whether a window is big
  // enough to hold a meeting.
  Duration size_max_age = std::chrono::seconds(5);
};

// What an event says changed, by its type.
enum class AtspiFrameChange : std::uint8_t {
  None,
  Windows,  // an app opened, closed, showed or hid a window
  States,   // a window was minimised, restored, shown or hidden
  Title,
  Size,
};
AtspiFrameChange frame_change_of_event(std::string_view event_type);

class AtspiFrameTable {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = AtspiFrameTableLimits;

  enum class Outcome : std::uint8_t {
    Complete,        // everything due was read (or tried)
    OutOfTime,       // stopped at the deadline; the rest is read next time
    RegistryFailed,  // the list of apps could not be read; nothing changed
  };

  explicit AtspiFrameTable(Limits limits = {}) : limits_(limits) {}

  // Reads what is due, until `deadline`.
  Outcome refresh(AtspiFrameReader& reader, Clock::time_point deadline);
  // When something is next due (at the latest; an event may make it sooner).
  Clock::time_point next_due() const;
  // The windows, app by app in the registry's order.
  std::vector<SourceWindow> windows() const;

  // An event of `event_type` from `source`; whether it made something due.
  bool event(std::string_view event_type, const AtspiObjectRef& source);
  // Whether the apps' events are heard: each start drops every title and
  // state (changes went unheard until then).
  void set_heard(bool heard);
  bool heard() const { return heard_; }

  void set_limits(Limits limits) { limits_ = limits; }

 private:
  struct Frame {
    AtspiObjectRef object;
    std::uint64_t key = 0;
    std::optional<AtspiFrameRole> role;
    std::optional<Clock::time_point> role_read;
    Field<std::string> name = Field<std::string>::unreadable();
    std::optional<Clock::time_point> name_read;  // unset: due now
    std::optional<AtspiFrameStates> states;
    std::optional<Clock::time_point> states_read;
    AtspiFrameSize size{Field<double>::unreadable(), Field<double>::unreadable()};
    std::optional<Clock::time_point> size_read;
  };
  struct App {
    AtspiObjectRef root;
    Field<std::int32_t> pid = Field<std::int32_t>::unreadable();
    std::optional<Clock::time_point> pid_read;  // unset: never asked
    bool ignored = false;
    std::vector<Frame> frames;
    std::optional<Clock::time_point> frames_read;
    Clock::time_point visited{};  // the refresh that last reached it
  };

  Clock::duration texts_max_age() const;
  static bool due(const std::optional<Clock::time_point>& read, Clock::duration age,
                  Clock::time_point now);
  // Reads what is due of one app; false when the deadline came first.
  bool refresh_app(App& app, AtspiFrameReader& reader, Clock::time_point deadline);
  void take_children(App& app, std::vector<AtspiObjectRef> children);
  App* app_of(const std::string& bus);
  Frame* frame_of(const AtspiObjectRef& object);

  Limits limits_;
  std::vector<App> apps_;
  std::optional<Clock::time_point> apps_read_;
  bool heard_ = false;
  std::uint64_t next_key_ = 1;
};

}  // namespace dirudo::platform::linux_backend
