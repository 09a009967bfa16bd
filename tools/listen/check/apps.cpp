/*
 * Finds the user's known apps among the running processes and judges whether each one's
 * accessibility tree can be read. `running_meeting_apps` walks the process directory and keeps one
 * entry per app instance, and `app_facts` turns that list into report lines. For its verdict it
 * combines the processes seen on the accessibility bus, the switch, and the process's own
 * arguments or environment; `prepared_launchers` adds only wording about the user's desktop
 * entries. The state is read afresh on each call and nothing is cached.
 */
#include "check/apps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "launchers/accessibility_notice.hpp"
#include "launchers/accessible_launchers.hpp"
#include "launchers/desktop_entry.hpp"
#include "platform/linux/process/identity_table.hpp"

namespace dirudo::listen::check {

namespace fs = std::filesystem;
namespace lb = platform::linux_backend;

namespace {

// The whole name must be a positive number that fits: "1234" gives 1234, while "self", "12a", "0"
// and an overflowing number give nothing. This is how process directories are told from the other
// entries.
std::optional<pid_t> as_pid(const std::string& name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The items are NUL-separated NAME=value strings as the process got them at its start; what it
// sets later does not show. A file that cannot be read gives an empty list, which callers see as
// variables that are unset.
std::vector<std::string> environment_of(const lb::ProcRoot& proc, pid_t pid) {
  std::vector<std::string> items;
  std::ifstream in(proc.path + "/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string item; std::getline(in, item, '\0');) items.push_back(std::move(item));
  return items;
}

// Compares whole items, so `assignment` must be NAME=value, and the same name with another value
// does not match.
bool environment_has(const lb::ProcRoot& proc, pid_t pid, std::string_view assignment) {
  const auto items = environment_of(proc, pid);
  return std::find(items.begin(), items.end(), assignment) != items.end();
}

std::string value_in(const std::vector<std::string>& items, std::string_view name) {
  for (const auto& item : items) {
    // The size test comes first so that the index after the name exists, and the '=' test keeps
    // DISPLAY from matching an item such as DISPLAY_NAME=x.
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
      return item.substr(name.size() + 1);
    }
  }
  return {};
}

// The dot is searched for from the last colon on, so dots in a host name stay: ":0.0" becomes ":0"
// and "a.b:10.0" becomes "a.b:10".
std::string without_screen(const std::string& display) {
  const auto colon = display.rfind(':');
  const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
  return dot == std::string::npos ? display : display.substr(0, dot);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A change with an argument is named by it, otherwise by its environment variable, in the same
// order of preference as `app_facts` uses.
std::string change_text(const LaunchChange& change) {
  return std::string(change.argument.empty() ? change.variable : change.argument);
}

}  // namespace

ThisDesktop ThisDesktop::from_environment() {
  return {environment("DISPLAY"), environment("DBUS_SESSION_BUS_ADDRESS")};
}

// Both comparisons must pass. Here on ":0", a process with DISPLAY=":0.0" and no bus address
// matches, and one with ":1" does not, even on the same bus. Bus addresses are compared as plain
// text.
bool on_desktop(const ThisDesktop& here, const std::string& display, const std::string& session_bus) {
  const bool same_display =
      here.display.empty() || display.empty() || without_screen(here.display) == without_screen(display);
  const bool same_bus = here.session_bus.empty() || session_bus.empty() || here.session_bus == session_bus;
  return same_display && same_bus;
}

// Works in two passes, because the directory may list a child before its parent: all matches are
// collected first, then children are folded away. The map's order gives the result its order by
// process ID.
std::vector<RunningApp> running_meeting_apps(const ThisDesktop& here, const lb::ProcRoot& proc) {
  std::map<pid_t, RunningApp> found;
  std::error_code ec;
  const uid_t me = getuid();
  // The error-code forms keep the walk from throwing; a failed step ends it with what has been
  // found so far.
  for (fs::directory_iterator it(proc.path, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = as_pid(it->path().filename().string());
    if (!pid) continue;
    struct stat st {};
    // A process may exit between the listing and this call, in which case stat fails and it is
    // skipped.
    if (stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
    const auto app = identify_running_app(proc, *pid);
    if (!app) continue;
    const auto environment = environment_of(proc, *pid);
    if (on_desktop(here, value_in(environment, "DISPLAY"), value_in(environment, "DBUS_SESSION_BUS_ADDRESS"))) {
      found[*pid] = RunningApp{*pid, std::string(app->bundle_id), std::string(app->window_owner)};
    }
  }
  std::vector<RunningApp> apps;
  for (const auto& [pid, app] : found) {
    // A child of the same app (Firefox's content processes, a wrapper's
    // program) is part of the instance its parent stands for.
    const auto parent = lb::read_parent(proc, pid);
    const auto up = parent ? found.find(*parent) : found.end();
    // Looks only at the direct parent, in the full map. For a chain 100, 101, 102 of one app, 101
    // goes because of 100 and 102 because of 101, so 100 remains. An app started by a different
    // known app is kept.
    if (up != found.end() && up->second.bundle_id == app.bundle_id) continue;
    apps.push_back(app);
  }
  return apps;
}

// Reads each of the user's desktop entries, works out which app its Exec starts, and keeps those
// whose Exec needs no further change. An app without a launch change gives an empty list.
std::vector<std::string> prepared_launchers(const LauncherPlaces& places, const std::string& bundle_id) {
  std::vector<std::string> prepared;
  const auto change = launch_change_for(bundle_id);
  if (!change) return prepared;
  const auto recorded_paths = recorded_entries(places.record);
  const std::set<fs::path> recorded(recorded_paths.begin(), recorded_paths.end());
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(places.user_entries, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".desktop") entries.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the launcher that `app_facts` quotes, the first
  // one, the same on every run.
  std::sort(entries.begin(), entries.end());
  for (const auto& path : entries) {
    const auto entry = read_small_text(path);
    // Under the desktop entry format, Hidden=true means that the entry counts as deleted.
    if (!entry || entry_value(*entry, "Desktop Entry", "Hidden") == "true") continue;
    const auto exec = entry_value(*entry, "Desktop Entry", "Exec");
    if (!exec) continue;
    const auto program = exec_program(*exec);
    if (!program) continue;
    // The program from the Exec line goes through the same identity table as a running process, so
    // launchers and processes get matching bundle IDs.
    lb::ProcessFacts facts;
    facts.flatpak_app_id = program->flatpak_app_id;
    facts.binary = program->binary;
    const auto app = lb::identify_app(facts);
    if (!app || app->bundle_id != bundle_id) continue;
    // An Exec that already carries the change is left as it is.
    if (exec_with(*exec, *change) != *exec) continue;
    prepared.push_back(path.string() +
                       (recorded.contains(path) ? " (written by --enable-accessibility)" : ""));
  }
  return prepared;
}

// Each app takes one of three routes: by its start argument if its change has one, else by its
// presence on the bus, else, when the bus could not be read, by what asks it to show its tree.
std::vector<Fact> app_facts(const std::vector<RunningApp>& apps, const AppContext& context) {
  std::vector<Fact> facts;
  if (apps.empty()) {
    facts.push_back({"meeting apps", Verdict::Ok, "none running on this desktop (each is checked once it runs)", {}});
    return facts;
  }
  const std::string restart = "run `dirudo-listen --enable-accessibility`, then quit ";
  for (const RunningApp& app : apps) {
    Fact fact{app.name + " (pid " + std::to_string(app.pid) + ")", Verdict::Ok, {}, {}};
    const auto change = launch_change_for(app.bundle_id);
    // False also when the bus could not be read, so the wording below and the last route test
    // `context.registered` itself.
    const bool registered = context.registered && context.registered->contains(app.pid);
    const std::string bus = !context.registered ? ""
                            : registered        ? "; registered on the accessibility bus"
                                                : "; not registered on the accessibility bus";
    std::string launcher;
    if (change) {
      const auto prepared = prepared_launchers(context.places, app.bundle_id);
      launcher = prepared.empty() ? "; no launcher of yours starts it with " + change_text(*change)
                                  : "; your launcher " + prepared.front() + " starts it with " +
                                        change_text(*change);
    }
    if (change && !change->argument.empty()) {
      // Chromium-family: the page's tree exists only with the flag given at
      // the start; the switch does not bring it.
      if (missing_accessibility_notice(app.pid, context.proc)) {
        fact.verdict = Verdict::Missing;
        fact.text = "started without " + change_text(*change) + ", so its participants cannot be read" +
                    bus + launcher;
        fact.fix = restart + app.name + " and start it again";
      } else {
        fact.text = "started with " + change_text(*change) + bus + launcher;
        // The flag is there, so a missing registration may only mean that the app is still
        // starting: a note and not a failure.
        if (context.registered && !registered) {
          fact.verdict = Verdict::Note;
          fact.fix = "it registers once its first window is up; if it never does, start it with "
                     "ACCESSIBILITY_ENABLED=1 or turn the accessibility switch on";
        }
      }
    } else if (context.registered) {
      if (registered) {
        fact.text = "shows its accessibility tree" + bus + launcher;
      } else {
        fact.verdict = Verdict::Missing;
        fact.text = "does not show its accessibility tree" + bus + launcher;
        fact.fix = restart + app.name + " and start it again";
      }
    } else {
      // The bus cannot be read: judge by what the app follows.
      const bool follows = context.switch_on.value_or(false) ||
                           (change && !change->variable.empty() &&
                            environment_has(context.proc, app.pid, change->variable));
      fact.verdict = follows ? Verdict::Ok : Verdict::Missing;
      fact.text = std::string(follows ? "would show its accessibility tree (the switch or its "
                                        "environment asks for it)"
                                      : "nothing asks it to show its accessibility tree") +
                  launcher;
      if (!follows) fact.fix = restart + app.name + " and start it again";
    }
    facts.push_back(std::move(fact));
  }
  return facts;
}

}  // namespace dirudo::listen::check
