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

#include "platform/linux/portal/portal_window_images.hpp"
#include "platform/linux/wayland/kde_window_streams.hpp"
#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

class KwinScriptWindows final : public WindowSource {
 public:
  // On the session bus at `bus_address` (DBUS_SESSION_BUS_ADDRESS's when
  // empty); the script file is written to `script_directory`
  // (XDG_RUNTIME_DIR when empty), readable by this user alone.
  // With `images`, window images from KWin's window streams where KWin
  // grants them to this program, else from the ScreenCast portal with the
  // user's consent.
  explicit KwinScriptWindows(std::string bus_address = {}, std::string script_directory = {},
                             bool images = false);
  ~KwinScriptWindows() override;  // never waits for the thread
  KwinScriptWindows(const KwinScriptWindows&) = delete;
  KwinScriptWindows& operator=(const KwinScriptWindows&) = delete;

  WindowSourceKind kind() const override { return WindowSourceKind::KwinScript; }
  WindowSourceAbilities abilities() const override {
    return {true, true, true, streams_ != nullptr || portal_ != nullptr};
  }
  std::optional<std::vector<SourceWindow>> list_windows() override;
  std::string unavailable_reason() override;
  std::unique_ptr<WindowImage> capture(std::uint64_t key) override;
  bool images_possible() override;
  void allow_asking_for_images() override;
  std::string images_unavailable_reason() override;
  // A window stream shows the window's surface from its corner.
  std::optional<FramePlacement> place_frame(std::int32_t pid,
                                            std::string_view frame_name) override;
  bool places_frames() const override { return streams_ != nullptr || portal_ != nullptr; }

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<KdeWindowStreams> streams_;    // KWin's own, where granted
  std::unique_ptr<PortalWindowImages> portal_;  // else the user's choice
};

}  // namespace dirudo::platform::linux_backend
