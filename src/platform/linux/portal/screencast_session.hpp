// One session of the desktop's ScreenCast portal
// (org.freedesktop.portal.ScreenCast) for one window: the portal asks the
// user which window to share (or gives the grant a restore token names
// again without asking), then hands over a PipeWire connection and the
// node whose frames are that window's.
//
// A detached thread of its own owns the session bus connection and waits
// for the portal's answers, however long the user takes; nothing else ever
// waits for it. Dropping the session, or nobody asking for a frame for a
// while, closes the portal's session (the desktop then takes the chooser
// down, or stops showing that the screen is shared) and ends the thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/pipewire/video_frame.hpp"

namespace dirudo::platform::linux_backend {

enum class ScreenCastState : std::uint8_t {
  Asking,     // the portal is being asked; the user may be choosing
  Streaming,  // the window's frames come (or will, once it draws)
  Refused,    // the user cancelled the chooser
  Ended,      // the portal closed the session (the window closed, sharing
              // stopped) or nobody asked for frames for a while
  Failed,     // no portal, no ScreenCast, or it failed; see the text
};

struct ScreenCastStatus {
  ScreenCastState state = ScreenCastState::Asking;
  std::string text;  // why it ended, was refused or failed
};

struct ScreenCastOptions {
  // A token of an earlier grant, sent so that the portal may give it again
  // without asking; empty for none.
  std::string restore_token;
  // Called on the session's thread with the token the portal returned for
  // this grant (it replaces the last one).
  std::function<void(const std::string&)> keep_token;
  // The session bus's address; empty: DBUS_SESSION_BUS_ADDRESS's.
  std::string bus_address;
  // The session is closed when no frame was asked for this long.
  std::chrono::milliseconds unused_end{std::chrono::seconds(10)};
};

class ScreenCastSession {
 public:
  // Starts asking and returns at once.
  explicit ScreenCastSession(ScreenCastOptions options);
  // Returns at once; the thread closes the portal's session.
  ~ScreenCastSession();
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;

  ScreenCastStatus status() const;
  // The window's last frame, cropped to the window; null before the first.
  // Counts as a use that keeps the session.
  std::shared_ptr<const VideoFrame> last_frame();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The object path where the portal's answer to the request made with
// `token` by the connection `unique_name` (":1.42") comes.
std::string portal_request_path(const std::string& unique_name, const std::string& token);

}  // namespace dirudo::platform::linux_backend
