// KWin's windows (Plasma's Wayland desktop): KWin gives ordinary clients no
// window list, but loads scripts over D-Bus for them. This source loads
// kwin_window_script.hpp's script, which reports every window and each
// change back to this source's own connection; one detached thread owns
// that connection, so reading the list never waits for KWin. Reports from
// any peer but KWin are refused. When KWin leaves the bus the list is
// unavailable; when it comes back the script is loaded again.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

class KwinScriptWindows final : public WindowSource {
 public:
  // On the session bus at `bus_address` (DBUS_SESSION_BUS_ADDRESS's when
  // empty); the script file is written to `script_directory`
  // (XDG_RUNTIME_DIR when empty), readable by this user alone.
  explicit KwinScriptWindows(std::string bus_address = {}, std::string script_directory = {});
  ~KwinScriptWindows() override;  // never waits for the thread
  KwinScriptWindows(const KwinScriptWindows&) = delete;
  KwinScriptWindows& operator=(const KwinScriptWindows&) = delete;

  WindowSourceKind kind() const override { return WindowSourceKind::KwinScript; }
  WindowSourceAbilities abilities() const override { return {true, true, true, false}; }
  std::optional<std::vector<SourceWindow>> list_windows() override;
  std::string unavailable_reason() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace dirudo::platform::linux_backend
