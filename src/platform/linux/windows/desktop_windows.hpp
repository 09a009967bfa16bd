// The seam's one window list, merged from the desktop's window sources (the
// X server for X11 and XWayland clients, a Wayland compositor's own list for
// native ones). A window two sources both list is listed once, as the first
// source in order gives it: a process whose windows an earlier source lists
// is not listed again by a later one. X11 windows keep
// their XIDs as numbers; the others are numbered from kFirstNumber on, each
// number never given to another window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/windows/owner_names.hpp"
#include "platform/linux/windows/window_source.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

class DesktopWindows final : public Windows {
 public:
  // Above every XID (an X server hands out 29-bit IDs).
  static constexpr std::int32_t kFirstNumber = 0x40000000;

  // `sources` in order of preference: a window listed by an earlier one is
  // not listed again from a later one.
  explicit DesktopWindows(std::vector<std::unique_ptr<WindowSource>> sources, ProcRoot proc = {});

  // Nothing when no source gives a list.
  std::optional<std::vector<RawWindow>> copy_window_list(WindowListOption option) override;
  std::unique_ptr<WindowImage> capture_window_image(std::int32_t number) override;

  // Whether any source gives window images now.
  bool images_possible();
  // The Screen Recording answer: window images come, or the session is
  // Wayland and its compositor's own list answers. There, what the desktop
  // asks before it gives images is asked when they are wanted, and recording
  // what the machine plays never needed them.
  bool screen_recording_possible();
  // Why there is no window list at all (each source's reason); empty while
  // one source gives a list.
  std::string unavailable_reason();
  // Where the window of `pid` whose accessible frame is named `frame_name`
  // is in the seam's coordinates (see WindowSource::place_frame), asked of
  // the source whose windows of that process the last list showed: an
  // XWayland client's are the X server's, whose coordinates are the
  // screen's.
  std::optional<FramePlacement> place_frame(std::int32_t pid, std::string_view frame_name);
  // Why some windows have no images (the first source's reason that has
  // one); empty when every source's come.
  std::string images_unavailable_reason();
  // Why the windows of `pid` have no images, asked of the source whose
  // windows of that process the last list showed; empty when they come or
  // no list showed them.
  std::string images_unavailable_reason(std::int32_t pid);
  // Lets the sources whose images the desktop asks the user for ask.
  void allow_asking_for_images();
  // Whether any source places frames so.
  bool places_frames() const;
  // The sources in use, by name ("x11", "sway-ipc", ...).
  std::vector<std::string> source_names() const;

 private:
  using Key = std::pair<std::size_t, std::uint64_t>;  // source index, source's key
  // The window's number (under mutex_).
  std::int32_t number_of(std::size_t source, const SourceWindow& window);

  const std::vector<std::unique_ptr<WindowSource>> sources_;
  OwnerNames owners_;
  std::mutex mutex_;
  std::map<Key, std::int32_t> numbers_;
  std::map<std::int32_t, Key> keys_;
  std::int32_t next_number_ = kFirstNumber;
  std::map<std::int32_t, std::size_t> source_of_process_;  // as the last list gave it
};

}  // namespace dirudo::platform::linux_backend
