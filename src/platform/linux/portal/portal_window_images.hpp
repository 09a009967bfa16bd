// Window images through the desktop's ScreenCast portal, for the window
// sources whose compositor gives no pixels otherwise (GNOME, and any desktop
// without a window list of its own). The portal asks the user which window
// to share, so nothing is asked unless the user allowed it (the library's
// request_permissions, dirudo-listen's --ask-to-share); then the first
// window whose image is wanted gets one session, whose grant is kept (the
// restore token) so that the desktop gives it again without asking where it
// can. One window is shared at a time: the meeting's. Nothing here waits:
// an image is the stream's last frame, or none yet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/portal/restore_token_store.hpp"
#include "platform/linux/portal/screencast_session.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

struct PortalWindowImagesOptions {
  RestoreTokenStore tokens{RestoreTokenStore::default_path()};
  std::string bus_address;  // empty: the session bus
  std::chrono::milliseconds unused_end{std::chrono::seconds(10)};
};

class PortalWindowImages {
 public:
  explicit PortalWindowImages(PortalWindowImagesOptions options = PortalWindowImagesOptions());
  ~PortalWindowImages();  // closes the session without waiting
  PortalWindowImages(const PortalWindowImages&) = delete;
  PortalWindowImages& operator=(const PortalWindowImages&) = delete;

  // The user's consent to the desktop's chooser; off until given.
  void allow_asking() { asking_allowed_.store(true); }
  bool asking_allowed() const { return asking_allowed_.load(); }

  // The image of the window the source calls `key`: the shared window's
  // last frame; nothing while the user chooses, before the first frame,
  // for a window the user did not share, or without consent. Asks the
  // portal for the window when nothing is shared and it was not refused.
  std::unique_ptr<WindowImage> capture(std::uint64_t key);

  // Why there are no images, for the hints: empty while asking is allowed
  // and nothing failed or was refused.
  std::string unavailable_reason() const;

 private:
  PortalWindowImagesOptions options_;
  std::atomic<bool> asking_allowed_{false};
  mutable std::mutex mutex_;
  std::unique_ptr<ScreenCastSession> session_;  // under mutex_
  std::uint64_t session_key_ = 0;               // the window it shares
  std::set<std::uint64_t> refused_;             // not asked again
  std::string failure_;                         // the last failure or refusal
};

}  // namespace dirudo::platform::linux_backend
