#include "launchers/accessible_launchers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/linux/process/identity_table.hpp"

namespace dirudo::listen {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRendererFlag = "--force-renderer-accessibility";
constexpr std::string_view kQtVariable = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1";
// No launcher entry comes near this; anything larger is not one.
constexpr std::uintmax_t kLargestEntry = 1 << 20;

std::string environment_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

}  // namespace

std::optional<std::string> read_small_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kLargestEntry || ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  return text.str();
}

namespace {

// Written beside and renamed over, so that a launcher never reads half an entry.
bool write_text(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path partial = path.string() + ".dirudo-partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(partial, ec);
      return false;
    }
  }
  fs::rename(partial, path, ec);
  if (ec) fs::remove(partial, ec);
  return !ec;
}

bool on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The change an entry's app needs, or nothing: not a meeting app, one that
// follows the switch, hidden, or not installed (its TryExec is missing).
std::optional<LaunchChange> change_for_entry(const std::string& entry) {
  if (entry_value(entry, "Desktop Entry", "Hidden") == "true") return std::nullopt;
  const auto exec = entry_value(entry, "Desktop Entry", "Exec");
  if (!exec) return std::nullopt;
  const auto program = exec_program(*exec);
  if (!program) return std::nullopt;
  platform::linux_backend::ProcessFacts facts;
  facts.flatpak_app_id = program->flatpak_app_id;
  facts.binary = program->binary;
  const auto app = platform::linux_backend::identify_app(facts);
  if (!app) return std::nullopt;
  const auto change = launch_change_for(app->bundle_id);
  if (!change) return std::nullopt;
  if (const auto try_exec = entry_value(entry, "Desktop Entry", "TryExec")) {
    if (!on_path(*try_exec)) return std::nullopt;
  }
  return change;
}

std::string describe(const LaunchChange& change) {
  return change.argument.empty() ? "with " + std::string(change.variable)
                                 : "with " + std::string(change.argument);
}

std::string app_name(const std::string& entry, const fs::path& path) {
  return entry_value(entry, "Desktop Entry", "Name").value_or(path.filename().string());
}

// One entry that enabling wrote: what it wrote, and the user's own entry it
// replaced (nothing when there was none).
struct Written {
  std::string text;
  std::optional<std::string> original;
};

struct Record {
  bool switch_turned_on = false;
  // Enabling made the user's entries directory: disabling removes it once empty.
  bool made_entries_directory = false;
  std::map<std::string, Written> entries;  // by path
};

std::optional<Record> read_record(const fs::path& path, std::ostream& err) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Record{};
  const auto text = read_small_text(path);
  Record record;
  try {
    if (!text) throw std::runtime_error("unreadable");
    const auto json = nlohmann::json::parse(*text);
    record.switch_turned_on = json.at("switch_turned_on").get<bool>();
    record.made_entries_directory = json.value("made_entries_directory", false);
    for (const auto& e : json.at("entries")) {
      Written written{e.at("written").get<std::string>(), std::nullopt};
      if (!e.at("original").is_null()) written.original = e.at("original").get<std::string>();
      record.entries.emplace(e.at("path").get<std::string>(), std::move(written));
    }
  } catch (const std::exception&) {
    err << "dirudo-listen: " << path.string() << " cannot be read; it records what "
        << "--enable-accessibility wrote, so nothing was changed\n";
    return std::nullopt;
  }
  return record;
}

bool write_record(const fs::path& path, const Record& record) {
  std::error_code ec;
  if (record.entries.empty() && !record.switch_turned_on) {
    fs::remove(path, ec);
    if (ec) return false;
    // dirudo's own state directory goes with its last file.
    fs::remove(path.parent_path(), ec);
    return true;
  }
  nlohmann::json json = {{"switch_turned_on", record.switch_turned_on},
                         {"made_entries_directory", record.made_entries_directory},
                         {"entries", nlohmann::json::array()}};
  for (const auto& [entry_path, written] : record.entries) {
    json["entries"].push_back({{"path", entry_path},
                               {"written", written.text},
                               {"original", written.original ? nlohmann::json(*written.original)
                                                             : nlohmann::json(nullptr)}});
  }
  return write_text(path, json.dump(1) + "\n");
}

// Both say what they did, or what failed; false on a failure.
bool turn_switch(AccessibilitySwitch& desktop_switch, bool on, Record& record, std::ostream& out,
                 std::ostream& err) {
  if (!desktop_switch.turn(on)) {
    err << "dirudo-listen: the desktop's accessibility switch cannot be turned " << (on ? "on" : "off")
        << "\n";
    return false;
  }
  record.switch_turned_on = on;
  out << (on ? "turned the desktop's accessibility switch on\n"
             : "turned the desktop's accessibility switch off again\n");
  return true;
}

bool save_record(const fs::path& path, const Record& record, std::ostream& err) {
  if (write_record(path, record)) return true;
  err << "dirudo-listen: " << path.string() << " cannot be written\n";
  return false;
}

std::vector<fs::path> entries_in(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".desktop") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<fs::path> recorded_entries(const fs::path& record) {
  std::ostringstream ignored;
  std::vector<fs::path> paths;
  if (const auto read = read_record(record, ignored)) {
    for (const auto& [path, written] : read->entries) paths.emplace_back(path);
  }
  return paths;
}

LauncherPlaces LauncherPlaces::from_environment() {
  const std::string home = environment_or("HOME", "/");
  LauncherPlaces places;
  places.user_entries =
      fs::path(environment_or("XDG_DATA_HOME", home + "/.local/share")) / "applications";
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');) {
    // Relative entries are invalid in the variable and ignored, as launchers do.
    if (dir.starts_with("/")) places.system_entries.push_back(fs::path(dir) / "applications");
  }
  places.record = fs::path(environment_or("XDG_STATE_HOME", home + "/.local/state")) / "dirudo" /
                  "accessible-launchers.json";
  return places;
}

std::optional<LaunchChange> launch_change_for(std::string_view bundle_id) {
  // Chromium browsers and Electron apps build their page's tree only with the
  // flag; Qt apps follow the switch or the variable; Firefox follows the switch.
  static const std::set<std::string_view> kChromium = {
      "com.google.chrome", "com.microsoft.edgemac", "com.microsoft.teams2",
      "com.tinyspeck.slackmacgap", "com.hnc.Discord"};
  static const std::set<std::string_view> kQt = {"us.zoom.xos", "com.cisco.webexmeetingsapp"};
  if (kChromium.contains(bundle_id)) return LaunchChange{kRendererFlag, {}};
  if (kQt.contains(bundle_id)) return LaunchChange{{}, kQtVariable};
  return std::nullopt;
}

int enable_accessible_launchers(const LauncherPlaces& places, AccessibilitySwitch& desktop_switch,
                                std::ostream& out, std::ostream& err) {
  auto record = read_record(places.record, err);
  if (!record) return 1;
  int status = 0;
  bool changed = false;

  // Each file name once; the first system directory that has it wins, as
  // for launchers.
  std::map<std::string, fs::path> system_sources;
  for (auto dir = places.system_entries.rbegin(); dir != places.system_entries.rend(); ++dir) {
    for (const auto& path : entries_in(*dir)) system_sources[path.filename().string()] = path;
  }
  std::error_code ec;
  const bool entries_directory_existed = fs::exists(places.user_entries, ec);
  std::set<std::string> names;
  for (const auto& [name, path] : system_sources) names.insert(name);
  for (const auto& path : entries_in(places.user_entries)) names.insert(path.filename().string());

  for (const auto& name : names) {
    const fs::path target = places.user_entries / name;
    const auto current = read_small_text(target);
    const auto ours = record->entries.find(target.string());
    // What the change applies to: the user's own entry (kept in the record
    // once replaced), else the system's.
    std::optional<std::string> base;
    std::optional<std::string> original;
    if (ours != record->entries.end()) {
      if (current != ours->second.text) {
        err << "dirudo-listen: left " << target.string() << " alone: it was edited since "
            << "dirudo-listen wrote it\n";
        continue;
      }
      original = ours->second.original;
    } else {
      original = current;
    }
    if (original) {
      base = original;
    } else if (const auto source = system_sources.find(name); source != system_sources.end()) {
      base = read_small_text(source->second);
    }
    if (!base) continue;
    const auto change = change_for_entry(*base);
    if (!change) continue;
    const auto rewritten = entry_with(*base, *change);
    if (!rewritten) {
      err << "dirudo-listen: left " << name << " alone: its Exec line cannot be read\n";
      continue;
    }
    if (rewritten == current) continue;  // written before, or the user's carries it already
    if (!write_text(target, *rewritten)) {
      err << "dirudo-listen: " << target.string() << " cannot be written\n";
      status = 1;
      continue;
    }
    record->entries[target.string()] = Written{*rewritten, original};
    if (!entries_directory_existed) record->made_entries_directory = true;
    out << "wrote " << target.string() << ": " << app_name(*base, target) << " starts "
        << describe(*change) << "\n";
    changed = true;
  }

  const auto on = desktop_switch.is_on();
  if (!on) {
    err << "dirudo-listen: the desktop's accessibility switch cannot be read (no accessibility "
           "bus?): apps that follow it (Firefox, Qt apps) may not show their participants\n";
  } else if (!*on) {
    if (turn_switch(desktop_switch, true, *record, out, err)) {
      changed = true;
    } else {
      status = 1;
    }
  }
  if (!save_record(places.record, *record, err)) status = 1;
  if (changed) {
    out << "apps that are running now must be restarted to pick this up\n";
  } else {
    out << "nothing to change: the launchers and the switch are ready\n";
  }
  return status;
}

int disable_accessible_launchers(const LauncherPlaces& places, AccessibilitySwitch& desktop_switch,
                                 std::ostream& out, std::ostream& err) {
  auto record = read_record(places.record, err);
  if (!record) return 1;
  int status = 0;
  bool changed = false;
  for (auto it = record->entries.begin(); it != record->entries.end();) {
    const fs::path path = it->first;
    const auto current = read_small_text(path);
    if (current && *current != it->second.text) {
      err << "dirudo-listen: left " << path.string() << " alone: it was edited since "
          << "dirudo-listen wrote it\n";
    } else if (current) {
      std::error_code ec;
      bool done = false;
      if (it->second.original) {
        done = write_text(path, *it->second.original);
      } else {
        done = fs::remove(path, ec) && !ec;
      }
      if (!done) {
        err << "dirudo-listen: " << path.string() << " cannot be changed\n";
        status = 1;
        ++it;
        continue;
      }
      out << (it->second.original ? "restored " : "removed ") << path.string() << "\n";
      changed = true;
    }
    it = record->entries.erase(it);
  }
  if (record->entries.empty() && record->made_entries_directory) {
    // Only when empty: the user may have put entries of their own there since.
    std::error_code ec;
    fs::remove(places.user_entries, ec);
    record->made_entries_directory = false;
  }
  if (record->switch_turned_on) {
    if (turn_switch(desktop_switch, false, *record, out, err)) {
      changed = true;
    } else {
      status = 1;
    }
  }
  if (!save_record(places.record, *record, err)) status = 1;
  if (!changed) out << "nothing to undo\n";
  return status;
}

}  // namespace dirudo::listen
