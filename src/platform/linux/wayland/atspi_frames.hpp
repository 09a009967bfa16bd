// The desktop's windows as the accessibility bus lists them: each app's
// top-level frames (and dialogs), with their titles, the app's process ID
// from its bus connection, their states and their sizes. On GNOME this is
// the only window list an ordinary client gets; elsewhere it gives the PIDs
// a compositor's own list leaves out.
//
// Where a window is on screen the bus cannot say on Wayland (a toolkit's
// extents are relative to its own surface), so x and y stay missing; the
// size is the toolkit's own and is given (shadows drawn by the app
// included), so a window can be judged big enough to hold a meeting.
//
// Reading every app's windows costs calls to every app, and the list is
// asked for several times a second while an app holds the microphone, so
// what was read is kept (atspi_frame_table.hpp) and only what is due is
// read again, on the AT-SPI worker, within a budget: a hung app costs one
// call timeout now and then, never a stalled list. Nothing is read, and no
// event is registered, while nobody asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/portal/portal_window_images.hpp"
#include "platform/linux/wayland/atspi_frame_table.hpp"
#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

struct AtspiFramesLimits {
  AtspiFrameTableLimits table;
  // A refresh stops reading here and leaves the rest to the next one, so
  // that it ends well within the worker's task limit even when an app runs
  // into a call timeout.
  std::chrono::milliseconds refresh_budget{400};
  // While the registry of apps does not answer, the list as last read
  // stands for this long (a window that leaves the list counts as closed);
  // then there is none.
  std::chrono::steady_clock::duration kept_without_registry = std::chrono::seconds(10);
  // The apps' events are no longer asked for once the list has not been
  // read for this long.
  std::chrono::steady_clock::duration unused_drop = std::chrono::seconds(10);
};

class AtspiFrames final : public WindowSource {
 public:
  // `images`: where its windows' images come from (the ScreenCast portal,
  // where the frames are the desktop's window list); none when null.
  explicit AtspiFrames(AtspiFramesLimits limits = {},
                       std::unique_ptr<PortalWindowImages> images = nullptr);
  ~AtspiFrames() override;  // never waits for the worker
  AtspiFrames(const AtspiFrames&) = delete;
  AtspiFrames& operator=(const AtspiFrames&) = delete;

  WindowSourceKind kind() const override { return WindowSourceKind::AtspiFrames; }
  WindowSourceAbilities abilities() const override {
    return {true, false, false, images_ != nullptr};
  }
  // The windows of every app but this process, app by app; keys are kept
  // while a window exists and never given again. Reads what is due first
  // (waiting at most the worker's task limit); the list as last read when
  // the worker does not answer in time; nothing while the bus is unusable.
  std::optional<std::vector<SourceWindow>> list_windows() override;
  // "no accessibility bus: ..." (the worker's words); empty while there
  // is a list.
  std::string unavailable_reason() override;
  // The portal's frames of the window the user shared.
  std::unique_ptr<WindowImage> capture(std::uint64_t key) override;
  bool images_possible() override;
  void allow_asking_for_images() override;
  std::string images_unavailable_reason() override;
  // A frame's window is its surface, as its window stream shows it (the
  // list's bounds start at 0, 0 and have the surface's size).
  std::optional<FramePlacement> place_frame(std::int32_t pid,
                                            std::string_view frame_name) override;
  bool places_frames() const override { return images_ != nullptr; }

  // The process of the window titled `title` (bytes, exactly), from the
  // list as last read: never waits, so a source that reads its own list on
  // a thread of its own may ask. When that list is due it has the worker
  // read it again, for later calls. Missing when no window has the title;
  // unreadable when its process could not be read or windows of different
  // processes have it.
  TitledWindowFacts frame_titled(std::string_view title);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<PortalWindowImages> images_;
};

}  // namespace dirudo::platform::linux_backend
