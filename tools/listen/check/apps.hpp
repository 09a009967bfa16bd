// The meeting apps and browsers running for this user, as --check sees
// them: whether each builds its accessibility tree for other processes (so
// that its participants can be read), and whether the user's launcher for it
// starts it with what it needs (as --enable-accessibility writes it).
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/report.hpp"
#include "launchers/accessible_launchers.hpp"
#include "platform/linux/process/process_identity.hpp"

namespace dirudo::listen::check {

struct RunningApp {
  pid_t pid = 0;
  std::string bundle_id;
  std::string name;  // the owner name the detection rules know it by
};

// What tells this desktop from another session of the same user: DISPLAY
// and the session bus's address (empty when unset).
struct ThisDesktop {
  std::string display;
  std::string session_bus;
  static ThisDesktop from_environment();
};

// Whether a process whose environment says `display` and `session_bus`
// (empty when unset) runs on `here`: an unset value on either side does not
// tell them apart; a display's screen number does not count.
bool on_desktop(const ThisDesktop& here, const std::string& display, const std::string& session_bus);

// This user's processes on this desktop that the identity table knows, one
// per app instance (a helper or child of the same app is left out), by
// process ID.
std::vector<RunningApp> running_meeting_apps(const ThisDesktop& here,
                                             const platform::linux_backend::ProcRoot& proc = {});

// The user's launcher entries (in `places.user_entries`) that start the app
// of `bundle_id` with what it needs, with " (written by
// --enable-accessibility)" after those its record lists.
std::vector<std::string> prepared_launchers(const LauncherPlaces& places, const std::string& bundle_id);

struct AppContext {
  // The processes with an app on the accessibility bus; nothing when unknown.
  std::optional<std::set<pid_t>> registered;
  std::optional<bool> switch_on;
  platform::linux_backend::ProcRoot proc;
  LauncherPlaces places;
  ThisDesktop here;
};

std::vector<Fact> app_facts(const std::vector<RunningApp>& apps, const AppContext& context);

}  // namespace dirudo::listen::check
