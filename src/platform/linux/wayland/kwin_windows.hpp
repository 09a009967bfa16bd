// What the KWin script reports (kwin_window_script.hpp), read and kept as
// the source's window list: one entry per KWin window, in the order KWin
// first reported them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

struct KwinWindowReport {
  enum class Kind : std::uint8_t { Present, Added, Changed, Removed };
  Kind kind = Kind::Present;
  std::string id;  // KWin's internalId, a UUID
  Field<std::string> title;
  Field<std::int32_t> pid;
  // The desktop file's name where KWin knows it (Wayland clients), else
  // the window's class.
  Field<std::string> app_class;
  bool has_geometry = false;
  double x = 0, y = 0, width = 0, height = 0;
  bool minimized = false;
  bool normal = true;  // an ordinary window or a dialog, not a panel or popup
};

// One report, or nothing when it is not one the script sends (a peer that
// is not the script is refused before this).
std::optional<KwinWindowReport> parse_kwin_report(std::string_view kind, std::string_view json);

class KwinWindowTable {
 public:
  void apply(const KwinWindowReport& report);
  void clear() { windows_.clear(); }
  // Normal windows only: KWin's panels, popups and the desktop are not
  // the apps' windows.
  std::vector<SourceWindow> windows() const;
  // KWin's id of the window with this key, or nothing.
  std::optional<std::string> kwin_id(std::uint64_t key) const;

 private:
  struct Entry {
    std::uint64_t key = 0;
    KwinWindowReport last;
  };
  std::map<std::string, Entry> windows_;  // by KWin's id
  std::uint64_t next_key_ = 1;
};

}  // namespace dirudo::platform::linux_backend
