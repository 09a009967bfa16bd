#include "platform/linux/portal/portal_window_images.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// A frame of the shared window, handed out as the seam's image: the frame
// is immutable and shared, so handing it out copies nothing.
class SharedFrame final : public WindowImage {
 public:
  explicit SharedFrame(std::shared_ptr<const VideoFrame> frame) : frame_(std::move(frame)) {}
  std::uint32_t width() const override { return frame_->width(); }
  std::uint32_t height() const override { return frame_->height(); }
  bool draw_rgba(std::span<std::uint8_t> out) const override { return frame_->draw_rgba(out); }
  bool draws_every_byte() const override { return frame_->draws_every_byte(); }
  bool draws_rows() const override { return frame_->draws_rows(); }
  const std::uint8_t* colour_rows(std::uint32_t first, std::uint32_t count,
                                  std::span<std::uint8_t> scratch) const override {
    return frame_->colour_rows(first, count, scratch);
  }
  std::uint64_t content_id() const override { return frame_->content_id(); }

 private:
  std::shared_ptr<const VideoFrame> frame_;
};

}  // namespace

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
        std::shared_ptr<const VideoFrame> frame = session_->last_frame();
        if (!frame) return nullptr;
        return std::make_unique<SharedFrame>(std::move(frame));
      }
      case ScreenCastState::Refused:
        refused_.insert(session_key_);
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
