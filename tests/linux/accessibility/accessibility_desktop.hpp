// What the accessibility tests share: the X desktop (started once per
// program, before libatspi is first asked, since libatspi connects once
// per process), the linux platform under test, and apps to read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/linux/accessibility/accessibility_service.hpp"
#include "platform/platform.hpp"
#include "x_desktop.hpp"

namespace dirudo::testing {

XDesktop& desktop();
platform::Platform& linux_platform();
platform::linux_backend::LinuxAccessibility& linux_accessibility();

// A rectangle an app says it put on screen.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The GTK participant-list app (participants_app.py), started on the
// desktop and readable on the accessibility bus.
class ParticipantsApp {
 public:
  ParticipantsApp();
  ~ParticipantsApp();
  ParticipantsApp(const ParticipantsApp&) = delete;
  ParticipantsApp& operator=(const ParticipantsApp&) = delete;

  pid_t pid() const { return process_.pid(); }
  // The tiles' rectangles as GTK placed them, by the fixture's tile names.
  const std::map<std::string, Rect>& tiles() const { return tiles_; }
  // Stops (SIGSTOP) or continues (SIGCONT) the app; it is continued before
  // it is ended in any case.
  void pause();
  void resume();
  // Has the app rename Ann, change the text in Bob's tile and add Dora's
  // tile, and waits until it has; tiles() then holds the new rectangles.
  void change();

 private:
  // Reads the tiles' lines up to `last_line`.
  void read_tiles(const std::string& last_line);

  ChildProcess process_;
  std::map<std::string, Rect> tiles_;
  bool paused_ = false;
};

// Sets how long the accessibility service keeps what it read, for one test;
// the defaults come back when it ends.
class ScopedTreeCacheLimits {
 public:
  explicit ScopedTreeCacheLimits(const platform::linux_backend::AtspiTreeCache::Limits& limits) {
    platform::linux_backend::LinuxAccessibility::set_tree_cache_limits(limits);
  }
  ~ScopedTreeCacheLimits() { platform::linux_backend::LinuxAccessibility::set_tree_cache_limits({}); }
  ScopedTreeCacheLimits(const ScopedTreeCacheLimits&) = delete;
  ScopedTreeCacheLimits& operator=(const ScopedTreeCacheLimits&) = delete;
};

// Waits (at most `limit`) until `pid` has an application element.
platform::AxElementRef wait_for_application(pid_t pid, std::chrono::seconds limit);

// The first element at or below `from`, depth first, whose title is
// `title`; null when there is none.
platform::AxElementRef find_by_title(platform::Accessibility& ax, const platform::AxElementRef& from,
                                     const std::string& title, int depth = 0);

}  // namespace dirudo::testing
