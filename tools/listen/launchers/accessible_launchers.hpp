// dirudo-listen --enable-accessibility / --disable-accessibility: the user's
// own launchers start the meeting apps and browsers that build their
// accessibility tree only when told so at their start, with what they need;
// the desktop's accessibility switch is turned on for the apps that follow
// it. Everything is written per user and recorded, so that disabling removes
// exactly what enabling wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "launchers/desktop_entry.hpp"

namespace dirudo::listen {

struct LauncherPlaces {
  // Where the user's own entries go, which launchers prefer:
  // $XDG_DATA_HOME/applications.
  std::filesystem::path user_entries;
  // The system's, in order of precedence: each of $XDG_DATA_DIRS/applications.
  std::vector<std::filesystem::path> system_entries;
  // What enabling wrote: $XDG_STATE_HOME/dirudo/accessible-launchers.json.
  std::filesystem::path record;

  static LauncherPlaces from_environment();
};

// The desktop's accessibility switch.
class AccessibilitySwitch {
 public:
  virtual ~AccessibilitySwitch() = default;
  // Nothing when it cannot be read (no accessibility bus).
  virtual std::optional<bool> is_on() = 0;
  // False when it could not be set.
  virtual bool turn(bool on) = 0;
};

// A launcher entry's or the record's text; nothing for a file that is
// missing, unreadable or far larger than any of them.
std::optional<std::string> read_small_text(const std::filesystem::path& path);

// The entries the record at `record` says enabling wrote (empty without a
// readable record).
std::vector<std::filesystem::path> recorded_entries(const std::filesystem::path& record);

// What the app of a bundle identifier needs at its start, or nothing for an
// app that follows the switch (or is no meeting app).
std::optional<LaunchChange> launch_change_for(std::string_view bundle_id);

// Both print what they change to `out` and what they leave alone to `err`;
// they return dirudo-listen's exit status (0 done, 1 something could not be
// written or read).
int enable_accessible_launchers(const LauncherPlaces& places, AccessibilitySwitch& desktop_switch,
                                std::ostream& out, std::ostream& err);
int disable_accessible_launchers(const LauncherPlaces& places, AccessibilitySwitch& desktop_switch,
                                 std::ostream& out, std::ostream& err);

}  // namespace dirudo::listen
