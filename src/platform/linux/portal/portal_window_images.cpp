#include "platform/linux/portal/portal_window_images.hpp"

#include "platform/linux/pipewire/shared_frame_image.hpp"

namespace dirudo::platform::linux_backend {

PortalWindowImages::PortalWindowImages(PortalWindowImagesOptions options)
    : options_(std::move(options)) {}

PortalWindowImages::~PortalWindowImages() = default;

std::unique_ptr<WindowImage> PortalWindowImages::capture(std::uint64_t key) {
  if (!asking_allowed()) return nullptr;
  std::lock_guard lock(mutex_);
  if (session_) {
    const ScreenCastStatus status = session_->status();
    switch (status.state) {
      case ScreenCastState::Asking:
      case ScreenCastState::Streaming: {
        if (session_key_ != key) return nullptr;  // one window at a time
        return image_of(session_->last_frame());
      }
      case ScreenCastState::Refused:
        refused_.insert(session_key_);
        failure_ = status.text;
        break;
      case ScreenCastState::Failed:
        // Not asked again for that window: the same failure would come.
        refused_.insert(session_key_);
        failure_ = status.text;
        break;
      case ScreenCastState::Ended:
        // The window closed, or nobody wanted frames for a while: asking
        // again later finds the grant kept, where the desktop keeps it.
        break;
    }
    session_.reset();
  }
  if (refused_.contains(key)) return nullptr;
  ScreenCastOptions cast;
  cast.restore_token = options_.tokens.load();
  cast.keep_token = [tokens = options_.tokens](const std::string& token) { tokens.save(token); };
  cast.bus_address = options_.bus_address;
  cast.unused_end = options_.unused_end;
  session_ = std::make_unique<ScreenCastSession>(std::move(cast));
  session_key_ = key;
  return nullptr;
}

std::string PortalWindowImages::unavailable_reason() const {
  if (!asking_allowed()) {
    return "the desktop asks the user before it shares a window, and asking was not allowed "
           "(dirudo-listen --ask-to-share, or the library's request_permissions)";
  }
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace dirudo::platform::linux_backend
